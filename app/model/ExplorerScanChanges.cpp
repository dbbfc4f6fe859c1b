// SPDX-License-Identifier: MIT
// What happens when the scan is replaced, the owner's exclusions, the paths
// to rescan and the rescan after a cleanup.
#include <algorithm>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/FolderExclusions.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/SettingWrite.h"

namespace zizarer {

void ExplorerModel::setScan(diskcore::SharedScan value) {
    diskcore::SharedScan previous = m_scan;
    {
        // Observers of the scan read the reviews too: none of them may see
        // the new scan beside the review state of the old one.
        SignalHold hold(*this);
        ++m_scanGeneration;
        assignScan(std::move(value));
        didChangeScan(previous);
    }
    releaseOffThread(std::move(previous));
}

void ExplorerModel::didChangeScan(const diskcore::SharedScan& previous) {
    setAllocationIndex(nullptr);
    m_removedByCleanup = std::make_shared<NodeIDSet>();
    setFilenameSearchIdentity(QUuid::createUuid());
    // The features drop what belonged to the previous scan (the agents' staged
    // requests, the reviews) inside the same change.
    emit scanReplaced(previous);
    setQuickCleanupFailures({});
    setQuickCleanupCandidateIDs({});
    setRootLeaders({});
    setLastPermanentlyDeletedCount(0);
}

void ExplorerModel::setExcludedFolders(StringList value) {
    assignExcludedFolders(std::move(value));
    didChangeExcludedFolders();
}

void ExplorerModel::didChangeExcludedFolders() {
    // The features follow excludedFoldersChanged (Mac Controls takes the new
    // list, the agents drop their staged requests).
    writeStringList("excludedFolders", m_excludedFolders);
    setStaged({});
    setIncompleteCleanup({});
    setExclusionResultsStale(m_scan != nullptr);
    setProgress("Exclusions updated · Cleanup queue cleared · Nothing moved");
}

void ExplorerModel::addExcludedFolders(const std::vector<std::string>& paths) {
    if (!m_work.allows(WorkRequest::changeExclusions)) {
        return;
    }
    std::vector<std::string> combined = m_excludedFolders;
    for (const auto& path : paths) {
        combined.push_back(diskcore::paths::standardized(path));
    }
    auto normalized = diskcore::FolderExclusions(combined, true).paths();
    if (normalized == m_excludedFolders) {
        return;
    }
    setExcludedFolders(normalized);
}

void ExplorerModel::removeExcludedFolder(const std::string& path) {
    if (!m_work.allows(WorkRequest::changeExclusions)) {
        return;
    }
    auto remaining = m_excludedFolders;
    std::erase(remaining, path);
    setExcludedFolders(std::move(remaining));
}

void ExplorerModel::setCleanupRefreshPaths(StringList value) {
    assignCleanupRefreshPaths(std::move(value));
    // A cleanup run adds to the list while it removes items: the settings
    // file is written off the interface thread, in order.
    writeSettingInOrder(m_jobs, defaults(), "cleanupRefreshPaths", nlohmann::json(m_cleanupRefreshPaths));
}

void ExplorerModel::addCleanupRefreshPath(const std::string& path) {
    if (std::find(m_cleanupRefreshPaths.begin(), m_cleanupRefreshPaths.end(), path) == m_cleanupRefreshPaths.end()) {
        auto paths = m_cleanupRefreshPaths;
        paths.push_back(path);
        setCleanupRefreshPaths(std::move(paths));
    }
}

void ExplorerModel::noteRemovedInsideScan(const std::string& path) {
    if (!m_scan) {
        return;
    }
    const std::string& root = m_scan->rootPath;
    const std::string prefix = root.ends_with("/") ? root : root + "/";
    if (path.starts_with(prefix)) {
        addCleanupRefreshPath(root);
    }
}

std::optional<std::string> ExplorerModel::shownCleanupRefreshPath() const {
    for (const std::string& path : m_cleanupRefreshPaths) {
        if (!m_scan || diskcore::paths::isSameOrDescendant(path, m_scan->rootPath) ||
            diskcore::paths::isSameOrDescendant(m_scan->rootPath, path)) {
            return path;
        }
    }
    return std::nullopt;
}

void ExplorerModel::rescanAfterCleanup() {
    const std::optional<std::string> shown = shownCleanupRefreshPath();
    if (!m_work.allows(WorkRequest::rescanAfterCleanup) || !shown) {
        return;
    }
    std::string path = *shown;
    if (!m_services->isReadable || !m_services->isReadable(path)) {
        setMessage(
            "The previous scan location is unavailable. Reconnect the disk or use Scan Folder to grant access again.");
        return;
    }
    bool allowProtected = m_lastScanAllowedProtectedFolder && m_scan && m_scan->rootPath == path;
    start(path, std::nullopt, allowProtected, false, false);
}

}  // namespace zizarer
