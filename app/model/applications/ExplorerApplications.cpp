// SPDX-License-Identifier: MIT
// The explorer model's part in an application's removal.
#include "model/ExplorerModel.h"

namespace zizarer {

void ExplorerModel::noteRemovedApplication(const std::string& path) {
    if (!m_scan) {
        return;
    }
    const std::string& root = m_scan->rootPath;
    const std::string prefix = root.ends_with("/") ? root : root + "/";
    if (!path.starts_with(prefix)) {
        return;
    }
    auto paths = m_cleanupRefreshPaths;
    if (std::find(paths.begin(), paths.end(), root) == paths.end()) {
        paths.push_back(root);
        setCleanupRefreshPaths(std::move(paths));
    }
}

}  // namespace zizarer
