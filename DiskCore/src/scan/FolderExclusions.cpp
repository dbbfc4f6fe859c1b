// SPDX-License-Identifier: MIT
#include "diskcore/scan/FolderExclusions.h"

#include <algorithm>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/NameOrder.h"

namespace diskcore {

// Decides whether a path is covered by a list of excluded folders. The constructor keeps the
// absolute paths in standardized form and fills a set with their folded forms, on request with
// those of their symlink targets too. contains looks for the path or one of its ancestors in that
// set, while blocksCleanup also resolves symlinks and looks for exclusions below the path. Paths
// given to containsFolded must already be folded the way the set is.
FolderExclusions::FolderExclusions(const std::vector<std::string>& paths, bool resolveAliases) {
    for (const auto& entry : paths) {
        if (!entry.empty() && entry.front() == '/') {
            m_paths.push_back(paths::standardized(entry));
        }
    }
    nameorder::sortTexts(m_paths);
    m_paths.erase(std::unique(m_paths.begin(), m_paths.end()), m_paths.end());
    for (const auto& entry : m_paths) {
        m_matches.insert(paths::foldedDataVolume(entry));
        if (resolveAliases) {
            m_matches.insert(paths::foldedDataVolume(paths::resolvingSymlinks(entry)));
        }
    }
}

bool FolderExclusions::containsFolded(std::string_view current) const {
    while (true) {
        if (m_matches.find(current) != m_matches.end()) {
            return true;
        }
        if (current == "/") {
            return false;
        }
        size_t slash = current.rfind('/');
        if (slash == std::string_view::npos) {
            return false;
        }
        // Climbs one folder at a time: /a/b, then /a, then /.
        current = slash == 0 ? std::string_view("/") : current.substr(0, slash);
    }
}

bool FolderExclusions::contains(std::string_view path) const {
    if (m_matches.empty()) {
        return false;
    }
    return containsFolded(paths::foldedDataVolume(path));
}

bool FolderExclusions::blocksCleanup(std::string_view path) const {
    if (m_matches.empty()) {
        return false;
    }
    std::string candidates[] = {paths::foldedDataVolume(paths::standardized(path)),
                                paths::foldedDataVolume(paths::resolvingSymlinks(path))};
    for (const auto& candidate : candidates) {
        if (containsFolded(candidate)) {
            return true;
        }
        // The added slash keeps /a/b from matching /a/bc; the root already ends in one.
        std::string prefix = candidate == "/" ? std::string("/") : candidate + "/";
        for (const auto& match : m_matches) {
            if (match.size() >= prefix.size() && match.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace diskcore
