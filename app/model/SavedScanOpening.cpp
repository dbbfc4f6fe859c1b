// SPDX-License-Identifier: MIT
// Opening a saved scan: its full tree read back and its indexes rebuilt in
// the background, then published at once.
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/LocaleFormat.h"
#include "model/ScanDerivation.h"

namespace zizarer {

namespace {

// Opens a saved scan in two steps: a background job reads the tree and derives everything shown
// from it into this struct, and a publish step moves the result into the model. The struct is the
// only thing handed from one to the other, so the job never touches the model. One cancellation
// token links the busy-work entry, the job and the publish step. A cancelled or failed opening
// leaves the published scan as it was and only reports a text.
struct OpenedScan {
    diskcore::SharedScan scan;
    std::vector<DeveloperGroup> groups;
    std::shared_ptr<const DeveloperReport> report;
    std::shared_ptr<const StorageMapIndex> mapIndex;
    std::shared_ptr<const StorageAllocationIndex> allocationIndex;
    std::vector<int64_t> quickCleanupIDs;
    std::vector<int64_t> rootLeaders;
    int64_t fileCount = 0;
    std::vector<diskcore::DiskNode> appNodes;
};

}  // namespace

void ExplorerModel::openSavedScan(const SavedScanSnapshot& snapshot) {
    if (!m_work.allows(WorkRequest::openSavedScan)) {
        return;
    }
    // The services, the directory and the snapshot are copied into the job, which may still run
    // after this call has returned.
    auto services = *m_services;
    auto directory = snapshotDirectory();
    diskcore::CancellationToken token;
    m_busyWork = m_work.begin(WorkKind::savedScanOpen, "Opening a saved scan", [token] { token.cancel(); });
    auto work = [services, directory, snapshot](const diskcore::CancellationToken& cancel) {
        auto check = cancellationCheck(cancel);
        OpenedScan opened;
        auto scan = std::make_shared<const diskcore::ScanResult>(services.readSavedTree(snapshot, directory, cancel));
        diskcore::DerivedScan indexes = diskcore::deriveAll(*scan, diskcore::Date::now(), check);
        opened.groups = std::move(indexes.developerGroups);
        // Kept in a local pointer because the quick cleanup step below still reads its findings;
        // it moves into `opened` only after that.
        auto report = std::make_shared<DeveloperReport>(std::move(indexes.developerReport));
        opened.mapIndex = std::make_shared<StorageMapIndex>(std::move(indexes.storageMap));
        opened.allocationIndex = std::make_shared<StorageAllocationIndex>(std::move(indexes.allocation));
        opened.quickCleanupIDs = CleanupGuidance::quickCleanupIDs(*scan, report->findings, services.home);
        // The walks of the nodes run here rather than on the interface thread.
        opened.fileCount = scan->fileCount();
        opened.appNodes = applicationNodes(*scan, false, check);
        opened.rootLeaders = largestRootItems(*scan, kRootLeaders, check);
        opened.report = std::move(report);
        opened.scan = std::move(scan);
        return opened;
    };
    auto publish = [this, token](JobOutcome<OpenedScan>& outcome) {
        // The token is asked as well as the outcome, since a cancel can arrive after the job
        // finished but before its result is published.
        if (outcome.cancelled || token.isCancelled()) {
            setProgress("Opening saved scan cancelled");
        } else if (outcome.error) {
            setMessage(outcome.errorMessage());
        } else {
            OpenedScan& opened = *outcome.value;
            // The opened scan and everything derived from it reach the
            // observers as one change.
            std::optional<SignalHold> hold(std::in_place, *this);
            // Keeps the previous tree alive through the setters below, so that its possibly long
            // destruction can be handed to releaseOffThread instead of happening here.
            auto previousQuickWinScan = std::exchange(m_quickWinScan, opened.scan);
            setScan(opened.scan);
            std::map<int64_t, DeveloperFinding> findings;
            for (const auto& finding : opened.report->findings) {
                findings.emplace(finding.id, finding);
            }
            std::map<int64_t, std::string> names;
            for (const auto& project : opened.report->projects) {
                names.emplace(project.id, project.name);
            }
            m_developerReport->publish({.report = opened.report,
                                             .groups = std::move(opened.groups),
                                             .findingsByID = std::move(findings),
                                             .projectNames = std::move(names)});
            setMapIndex(std::move(opened.mapIndex));
            setAllocationIndex(std::move(opened.allocationIndex));
            setQuickCleanupCandidateIDs(std::move(opened.quickCleanupIDs));
            setRootLeaders(std::move(opened.rootLeaders));
            setFileCount(opened.fileCount);
            // The accounting, volume and memory figures are not derived for a saved scan. They are
            // cleared so that values of the previously shown scan don't stand beside the new tree.
            setScanStorageAccounting(std::nullopt);
            setVolumeFree(std::nullopt);
            setVolumeCapacity(std::nullopt);
            setScanFileSystem({});
            setQuickWinNodes({});
            setAppNodes(std::move(opened.appNodes));
            releaseOffThread(std::move(previousQuickWinScan));
            setScanPeakRSS(std::nullopt);
            setLastSavedSnapshotStarted(opened.scan->started);
            // Node ids are positions in one scan's node list, so an old selection or focus would
            // point at an unrelated node. The focus returns to 0, the root.
            setSelected(std::nullopt);
            setFocus(0);
            refreshFocus();
            // Ends the hold before the page is opened, so the waiting change signals go out once
            // every value above is in place.
            hold.reset();
            openStorage(StorageSection::explore);
            setProgress("Saved scan from " + LocaleFormat::numericDateTime(opened.scan->started) +
                        " · Rescan for current files and sizes");
        }
        // Reached after success, failure and cancellation alike; otherwise the work begun above
        // would stay marked as running.
        m_busyWork.finish();
        m_savedScanTask = {};
    };
    m_savedScanTask = m_jobs.run(std::move(work), std::move(publish), {}, token);
}

}  // namespace zizarer
