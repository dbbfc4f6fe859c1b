// SPDX-License-Identifier: MIT
// Scan completion: publishing a finished scan and its derived indexes in
// their fixed order, the status texts, the notice and the automatic save.
#include <algorithm>

#include "diskcore/foundation/Paths.h"
#include "model/AppLog.h"
#include "model/ExplorerRunContext.h"
#include "model/ExplorerServices.h"
#include "model/LocaleFormat.h"
#include "model/SpeedFormat.h"

namespace zizarer {

namespace {

bool automaticSaveEnabled(const diskcore::DefaultsStore& defaults) {
    auto value = defaults.value("automaticallySaveScans");
    return !value || !value->is_boolean() || value->get<bool>();
}

}  // namespace

void ExplorerModel::postCompletionNotice(const std::string& title, const std::string& body) {
    if (!m_platform.notificationsAvailable() || defaults().boolValue("notifyOnBackgroundCompletion") != true ||
        m_platform.hasVisibleAppWindow()) {
        return;
    }
    m_platform.postNotification(title, body);
}

void ExplorerModel::publishScan(const std::shared_ptr<RunContext>& run, diskcore::SharedScan result,
                                std::shared_ptr<DerivedScanResults> derived) {
    // 1. A cancelled run publishes nothing.
    if (run->token.isCancelled()) {
        endRun(run, nullptr, true);
        return;
    }
    DerivedScanResults& d = *derived;
    {
        // Steps 2 to 10 publish one scan with everything derived from it: no
        // observer may see the new scan beside the old derived state, or the
        // other way round.
        SignalHold hold(*this);
        // 2. and 3.
        std::optional<diskcore::Date> sameRootStarted;
        if (m_scan && m_scan->rootPath == result->rootPath) {
            sameRootStarted = m_scan->started;
        }
        m_developerReport->publishScanReport(
            {.report = std::move(d.developerReport),
             .groups = std::move(d.developerGroups),
             .findingsByID = std::move(d.findingsByID),
             .projectNames = std::move(d.projectNames),
             .projectGrowth = std::move(d.projectGrowth)},
            sameRootStarted);
        setMapIndex(std::move(d.mapIndex));
        setVolumeFree(d.volumeFree);
        setVolumeCapacity(d.volumeCapacity);
        setScanFileSystem(std::move(d.fileSystem));
        // 4.
        double now = diskcore::monotonicSeconds();
        setInsightsElapsed(now - d.analysisStart);
        setAnalysisElapsed(now - run->runStart);
        run->published = true;
        // 5.
        // A scan of a folder holding a cleaned folder refreshes that one as
        // well, unless an excluded folder kept it out.
        if (result->nodes.size() > 1 || result->skipped == 0) {
            auto paths = m_cleanupRefreshPaths;
            std::erase_if(paths, [&](const std::string& path) {
                if (path == result->rootPath) {
                    return true;
                }
                return diskcore::paths::isSameOrDescendant(path, result->rootPath) &&
                       std::none_of(m_excludedFolders.begin(), m_excludedFolders.end(), [&](const std::string& excluded) {
                           return diskcore::paths::isSameOrDescendant(path, excluded);
                       });
            });
            setCleanupRefreshPaths(std::move(paths));
        }
        // 6-7.
        auto previousQuickWinScan = std::exchange(m_quickWinScan, result);
        setScan(result);
        setExclusionResultsStale(false);
        setQuickWinNodes(std::move(d.quickWinNodes));
        setAppNodes(std::move(d.appNodes));
        releaseOffThread(std::move(previousQuickWinScan));
        setFileCount(d.fileCount);
        setFocus(0);
        setSelected(std::nullopt);
        // 8-9. The searches ran with the derivation, off this thread.
        if (d.restoredFocus) {
            setFocus(*d.restoredFocus);
        }
        if (run->selectedPath) {
            setSelected(d.restoredSelection);
        }
        // 10.
        setScanStorageAccounting(std::move(d.storageAccounting));
        setAllocationIndex(std::move(d.allocationIndex));
        setQuickCleanupCandidateIDs(std::move(d.quickCleanupIDs));
        setRootLeaders(std::move(d.rootLeaders));
    }
    // 11.
    if (!run->background && m_workspace == run->workspace && m_storageSection == run->storageSection) {
        if (!run->destination || *run->destination == Workspace::explore) {
            openStorage(StorageSection::explore);
        } else {
            setWorkspace(*run->destination);
        }
    }
    // 12-14.
    setSnapshotNotice(std::nullopt);
    setProgress(LocaleFormat::grouped(d.fileCount) + " files · " + SpeedFormat::duration(result->elapsed) +
                " scan · " + std::to_string(result->skipped) + " skipped");
    // A scan that left places unread says so beside its count.
    std::string coverage;
    if (result->isPartial()) {
        coverage = result->skipped > 0 ? "incomplete, " + LocaleFormat::grouped(result->skipped) + " skipped · "
                                       : std::string("incomplete · ");
    }
    setLastScanSummary("Last scan: " + LocaleFormat::grouped(d.fileCount) + " files · " + coverage +
                       LocaleFormat::abbreviatedDateTime(diskcore::Date::now()));
    qCDebug(lcSession).noquote() << "Scan published:" << QString::fromStdString(run->path) << "·"
                                 << QString::fromStdString(progress());
    // 15.
    if (run->notifyOnCompletion) {
        postCompletionNotice("Storage scan complete", "Open Zizarer to review the results.");
    }
    // 16. The features' part (the project dependency discovery after a
    // whole scan of the cache folder).
    emit scanCompleted(run->path, run->promptAvoidance);
    // 17.
    if (isCurrentRun(run->version)) {
        setLiveProgress(std::nullopt);
        m_busyWork.finish();
        // The automatic save is announced now (what a save holds back, such
        // as another scan, is held back from here) and written after the
        // folder's list: it is not what the owner waits for, and it would
        // share the cores with it.
        if (!m_services->startupCheck && automaticSaveEnabled(defaults())) {
            startPendingAutomaticSave();
            m_pendingAutomaticSave = beginSnapshotSave();
            if (!m_focusListing) {
                startPendingAutomaticSave();
            }
        }
    }
    // 18.
    cleanUpRun(run);
}

}  // namespace zizarer
