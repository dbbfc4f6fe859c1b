// SPDX-License-Identifier: MIT
// What happens when the scan is replaced, the review invalidations, the
// owner's exclusions and the rescan after a cleanup.
#include <algorithm>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/FolderExclusions.h"
#include "model/ExplorerModel.h"
#include "model/SettingWrite.h"

namespace zizarer {

namespace {

bool sameScanIdentity(const diskcore::SharedScan& a, const diskcore::SharedScan& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->started == b->started && a->rootPath == b->rootPath;
}

}  // namespace

ExplorerModel::SignalHold::SignalHold(ExplorerModel& model)
    : m_model(model), m_outermost(!model.m_heldSignals) {
    if (m_outermost) {
        emit m_model.aboutToChange();
        m_model.m_heldSignals.emplace();
    }
}

ExplorerModel::SignalHold::~SignalHold() {
    if (!m_outermost) {
        return;
    }
    std::vector<HeldSignal> held = std::move(*m_model.m_heldSignals);
    m_model.m_heldSignals.reset();
    for (const HeldSignal& signal : held) {
        signal.signal.invoke(signal.sender, Qt::DirectConnection);
    }
}

void ExplorerModel::holdSignal(QObject& sender, const QMetaMethod& signal) {
    const bool held = std::any_of(m_heldSignals->begin(), m_heldSignals->end(), [&](const HeldSignal& other) {
        return other.sender == &sender && other.signal == signal;
    });
    if (!held) {
        m_heldSignals->push_back({&sender, signal});
    }
}

void ExplorerModel::changeTogether(const std::function<void()>& change) {
    SignalHold hold(*this);
    change();
}

void ExplorerModel::announce(QObject& feature, const QMetaMethod& signal) {
    if (m_heldSignals) {
        holdSignal(feature, signal);
    } else {
        signal.invoke(&feature, Qt::DirectConnection);
    }
}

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
    if (!sameScanIdentity(previous, m_scan)) {
        agentAccess().clearStagedRequests();
    }
    setAllocationIndex(nullptr);
    setFilenameSearchIdentity(QUuid::createUuid());
    m_duplicates->scanReplaced();
    m_projectReview->invalidateProjectReview();
    m_appDataReview->invalidateAppDataReview();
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
    writeStringList("excludedFolders", m_excludedFolders);
    if (m_macTools) {
        m_macTools->setExcludedFolders(m_excludedFolders);
    }
    agentAccess().clearStagedRequests();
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
    if (!m_work.allows(WorkRequest::changeStorage) || !m_staged.empty() || !shown) {
        return;
    }
    std::string path = *shown;
    if (!m_services.isReadable || !m_services.isReadable(path)) {
        setMessage(
            "The previous scan location is unavailable. Reconnect the disk or use Scan Folder to grant access again.");
        return;
    }
    bool allowProtected = m_lastScanAllowedProtectedFolder && m_scan && m_scan->rootPath == path;
    start(path, std::nullopt, allowProtected, false, false);
}

}  // namespace zizarer
