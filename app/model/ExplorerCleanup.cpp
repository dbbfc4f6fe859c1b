// SPDX-License-Identifier: MIT
// The reviewed cleanup: the confirmation, the run that re-checks every staged
// item against the model and the disk right before it moves the item to the
// Trash or deletes it for good, Quick Cleanup's one-action staging, and the
// batch stagers of the reviews.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "model/CleanupTexts.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FeatureSet.h"
#include "model/StorageLabels.h"
#include "model/appData/AppDataReviewModel.h"
#include "model/duplicates/DuplicateReviewModel.h"
#include "model/projects/ProjectReviewModel.h"

namespace zizarer {

namespace {
struct TrashBatches;
}  // namespace

// One confirmed cleanup: what it was asked to do, the snapshot it works on
// and its counters. Lives until the run's last step.
struct ExplorerModel::CleanupRun {
    NodeIDList ids;
    NodeIDSet permanent;
    DeleteOperation deletePermanently;
    TrashOperation moveToTrash;
    diskcore::SharedScan scan;
    QUuid version;
    // Fixed when the run starts and read by the item checks on workers.
    std::set<int64_t> regenerable;
    IncompleteReviews acknowledged;
    std::vector<DuplicateSurvivorSelection> selections;
    // For every node on the parent chain of a selection's member (the member
    // included), the selections it concerns, by index in run order.
    std::unordered_map<int64_t, std::vector<size_t>> selectionsOnChain;
    std::map<int64_t, int64_t> projectOwners;
    std::map<int64_t, std::string> projectPlans;
    std::map<int64_t, std::string> appData;
    std::optional<std::string> appDataLibraryRoot;
    std::optional<std::string> appDataError;
    std::optional<AppLeftoverReviewResult> appDataResult;  // the run's one re-analysis
    NodeIDSet all;        // every id of the run
    // For each id, the ids of the run on its parent chain or below it.
    std::map<int64_t, NodeIDSet> overlapping;
    NodeIDSet remaining;  // not finished yet; the staging set the run expects
    // The staging set's revision when it last equalled `remaining`: while it
    // stays, the stop check needs no comparison of the two sets.
    std::uint64_t stagedRevision = 0;
    size_t position = 0;
    int64_t trashed = 0;
    int64_t permanentCount = 0;
    int64_t partlyDeleted = 0;
    int64_t skipped = 0;
    diskcore::CancellationToken token;
    // The in-use checks of the run's items share their walks of /proc.
    std::unique_ptr<diskcore::SharedEvidenceScope> evidence;
    TrashMover* preparedTrash = nullptr;  // the Trash that prepared records for this run
    std::shared_ptr<TrashBatches> trashBatches;  // its batches, settled before it releases
};

// One Quick Cleanup staging run.
struct ExplorerModel::QuickStagingRun {
    NodeIDList ids;
    size_t position = 0;
    int64_t added = 0;
    diskcore::SharedScan scan;
    QUuid version;
    diskcore::CancellationToken token;
};

namespace {

constexpr const char* kPermanentRefused =
    "Permanent deletion is limited to verified Node dependencies and package caches. Item kept.";
constexpr const char* kAppReferenceChanged = "App reference changed. Refresh App Data.";
constexpr const char* kAppReferenceIncomplete =
    "App reference changed or is incomplete. Refresh App Data and review again.";

bool validID(const diskcore::ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size());
}

std::optional<std::string> failureOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const diskcore::CancelledError&) {
        throw;
    } catch (...) {
        return describe(std::current_exception());
    }
    return std::nullopt;
}

// The Trash prepares the records of the run's Trash-bound items a batch at a
// time, so that one sync serves the whole batch. The first batch is prepared
// on the worker that moves its first item; from then on the next batch is
// prepared on a thread of its own while the items of the current one are
// checked and moved, and its first item waits until it is ready (every
// record is durable before its item moves).
struct TrashBatches {
    // The first batch is small, so a short run waits little; each next one
    // is twice as large, so a long run syncs rarely.
    static constexpr size_t kFirstSize = 64;
    static constexpr size_t kLargestSize = 1024;

    std::mutex mutex;
    size_t size = kFirstSize;
    diskcore::SharedScan scan;
    NodeIDList ids;  // in run order
    size_t next = 0;
    std::unordered_set<std::string> prepared;
    std::unordered_set<std::string> ahead;  // the batch being prepared, until it is ready
    std::future<void> aheadReady;

    void before(const std::string& path, TrashMover& trash) {
        std::lock_guard lock(mutex);
        if (ahead.count(path)) {
            waitForAhead();
            prepareAhead(next, trash);
            return;
        }
        if (prepared.count(path)) {
            return;
        }
        size_t at = next;
        while (at < ids.size() && scan->path(ids[at]) != path) {
            ++at;
        }
        if (at == ids.size()) {
            return;
        }
        waitForAhead();
        std::vector<std::string> batch = take(at);
        trash.prepare(batch);
        prepareAhead(next, trash);
    }

    // Waits for the batch being prepared, if any: the run's end does before
    // the Trash releases what no move used.
    void settle() {
        std::lock_guard lock(mutex);
        waitForAhead();
    }

private:
    // The paths of the next batch from `at`, now counted as prepared.
    std::vector<std::string> take(size_t at) {
        std::vector<std::string> batch;
        for (size_t i = at; i < ids.size() && batch.size() < size; ++i) {
            batch.push_back(scan->path(ids[i]));
        }
        size = std::min(size * 2, kLargestSize);
        prepared.insert(batch.begin(), batch.end());
        next = at + batch.size();
        return batch;
    }

    void prepareAhead(size_t at, TrashMover& trash) {
        std::vector<std::string> batch = take(at);
        if (batch.empty()) {
            return;
        }
        ahead.insert(batch.begin(), batch.end());
        try {
            aheadReady = std::async(std::launch::async, [&trash, batch] {
                ::pthread_setname_np(::pthread_self(), "zz.trashahead");
                // Writing the records is background work: it yields the cores
                // to the interface thread and the item checks (Linux applies a
                // nice value to the calling thread alone).
                ::setpriority(PRIO_PROCESS, 0, 10);
                trash.prepare(batch);
            });
        } catch (const std::system_error&) {
            // No thread for it: the records are written here, before the
            // batch's first item.
            trash.prepare(batch);
        }
    }

    void waitForAhead() {
        if (aheadReady.valid()) {
            aheadReady.get();
        }
        ahead.clear();
    }
};

// Indexes `selections` by every node on the parent chain of each member, so
// that an item finds the selections whose copies it would remove without
// walking all of them.
std::unordered_map<int64_t, std::vector<size_t>> indexByChain(
    const diskcore::ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections) {
    std::unordered_map<int64_t, std::vector<size_t>> index;
    for (size_t at = 0; at < selections.size(); ++at) {
        for (int64_t member : selections[at].members) {
            int64_t current = member;
            while (validID(scan, current)) {
                auto& found = index[current];
                if (found.empty() || found.back() != at) {
                    found.push_back(at);
                }
                const auto& node = scan.nodes[static_cast<size_t>(current)];
                if (!node.hasParent() || node.parentId >= current) {
                    break;
                }
                current = node.parentId;
            }
        }
    }
    return index;
}

CleanupOutcome kept(std::string reason) {
    return CleanupOutcome{CleanupOutcome::Kind::kept, 0, std::move(reason)};
}

diskcore::FileIdentity fullIdentity(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        throw diskcore::EngineError::posix(errno, path);
    }
    return diskcore::FileIdentity::full(status);
}

}  // namespace

// --- Confirmation ---

NodeIDSet ExplorerModel::permanentCleanupIDs() const {
    NodeIDSet ids;
    if (!m_scan || !m_deleteNodeCachesPermanently) {
        return ids;
    }
    for (int64_t id : m_staged) {
        if (validID(*m_scan, id) && m_scan->nodes[static_cast<size_t>(id)].isDirectory &&
            !m_incompleteCleanup.count(id) && CleanupGuidance::canDeletePermanently(m_scan->path(id), m_services->home)) {
            ids.insert(id);
        }
    }
    return ids;
}

void ExplorerModel::trashStaged() {
    if (!m_features->stagedStillAllowed()) {
        return;
    }
    if (!m_scan || !m_work.allows(WorkRequest::stageCleanup) || m_staged.empty()) {
        return;
    }
    NodeIDList ids(m_staged.begin(), m_staged.end());
    auto regenerable = regenerableCleanupIDs(ids, *m_scan, m_services->home);
    auto permanent = permanentCleanupIDs();
    std::vector<std::string> overrideLabels;
    for (const auto& [id, review] : m_incompleteCleanup) {
        if (m_staged.count(id) && validID(*m_scan, id)) {
            overrideLabels.push_back(StorageLabels::component(m_scan->nodes[static_cast<size_t>(id)].name));
        }
    }
    auto confirmation = cleanupConfirmation(ids.size(), regenerable.size() == ids.size(), permanent.size(),
                                            overrideLabels);
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = confirmation.message;
    alert.informative = confirmation.informative;
    alert.buttons = confirmation.buttons;
    const diskcore::SharedScan shownScan = m_scan;
    const QUuid shownVersion = m_scanVersion;
    if (m_platform.showAlert(alert) != 1) {
        return;
    }
    // The alert's own event loop may have run queued work: the start checks
    // of the run repeat them, and a list or scan that changed while the
    // alert was open is not what the owner confirmed.
    if (m_scan != shownScan || m_scanVersion != shownVersion || NodeIDSet(ids.begin(), ids.end()) != m_staged ||
        permanentCleanupIDs() != permanent) {
        return;
    }
    performReviewedCleanup(ids, permanent);
}

void ExplorerModel::reviewIncompleteCleanup(int64_t id) {
    auto entry = m_incompleteCleanup.find(id);
    if (entry == m_incompleteCleanup.end() || !m_scan || !validID(*m_scan, id)) {
        return;
    }
    auto review = entry->second;
    showIncompleteReview(review, StorageLabels::component(m_scan->nodes[static_cast<size_t>(id)].name), false);
}

// --- The run ---

// What the worker's checks of one item found out about App Data.
struct ExplorerModel::CleanupChecks {
    std::optional<AppLeftoverReviewResult> appData;  // the re-analysis this item made
    std::optional<std::string> appDataError;         // its failure, kept for the run
    std::optional<std::string> failure;              // the item's own App Data failure
};

// The worker's checks of one item (its preflight), or the reason the item is
// kept without them.
struct ExplorerModel::CleanupItemWork {
    std::optional<std::string> failure;
    std::function<CleanupChecks(const diskcore::CancellationToken&)> checks;
};

// How one item's disk step ended.
struct ExplorerModel::CleanupRemoval {
    CleanupOutcome outcome;
    std::optional<std::string> trashedURL;
};

namespace {

// For each id of `all`, the ids of `all` on its parent chain or below it. One
// walk up from every id finds every overlapping pair.
std::map<int64_t, NodeIDSet> overlapsOf(const diskcore::ScanResult& scan, const NodeIDSet& all) {
    std::map<int64_t, NodeIDSet> overlapping;
    for (int64_t id : all) {
        if (!validID(scan, id)) {
            continue;
        }
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        int64_t current = node.hasParent() && node.parentId < id ? node.parentId : -1;
        while (validID(scan, current)) {
            if (all.count(current)) {
                overlapping[id].insert(current);
                overlapping[current].insert(id);
            }
            const auto& above = scan.nodes[static_cast<size_t>(current)];
            if (!above.hasParent() || above.parentId >= current) {
                break;
            }
            current = above.parentId;
        }
    }
    return overlapping;
}

// The disk step's outcome as the run counts it. Never throws.
template <typename Step>
auto removalOutcome(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const diskcore::CancelledError&) {
        return {kept(describe(std::current_exception())), std::nullopt};
    } catch (...) {
        const auto error = std::current_exception();
        if (diskcore::FreedesktopTrash::leftInTrash(error)) {
            // Something went to the Trash though the check after the move
            // failed: it counts as moved, never as kept, and its note says
            // where it lies.
            return {CleanupOutcome{CleanupOutcome::Kind::movedToTrash, 0, describe(error)}, std::nullopt};
        }
        return {kept(describe(error)), std::nullopt};
    }
}

}  // namespace

void ExplorerModel::performReviewedCleanup(const NodeIDList& ids, const NodeIDSet& permanentlyDeleting,
                                           DeleteOperation deletePermanently, TrashOperation moveToTrash) {
    if (!m_features->stagedStillAllowed()) {
        return;
    }
    if (!m_scan || !m_work.allows(WorkRequest::changeStorage)) {
        return;
    }
    NodeIDSet all(ids.begin(), ids.end());
    // A repeated id would be removed twice; such a list was not built from
    // the staging set.
    if (all != m_staged || all.size() != ids.size() || ids.empty()) {
        return;
    }
    for (int64_t id : permanentlyDeleting) {
        if (!m_staged.count(id)) {
            return;
        }
    }
    // What the run takes from the model is copied here; what it derives from
    // the scan and the list (regenerable folders, overlaps, the duplicate
    // index, the Trash's batches) is worked out on the worker that starts it,
    // since it grows with the number of staged items.
    auto run = std::make_shared<CleanupRun>();
    run->ids = ids;
    run->permanent = permanentlyDeleting;
    run->scan = m_scan;
    run->version = m_scanVersion;
    run->acknowledged = m_incompleteCleanup;
    // What the reviews that staged items keep for them: the copies the
    // duplicate review keeps, the projects' owners and recovery plans, App
    // Data's library.
    for (const auto& [key, selection] : feature<DuplicateReviewModel>().survivorSelections()) {
        run->selections.push_back(selection);
    }
    auto& projects = feature<ProjectReviewModel>();
    run->projectOwners = projects.stagedOwners();
    run->projectPlans = projects.recoveryPlans();
    auto& appData = feature<AppDataReviewModel>();
    run->appData = appData.stagedAppData();
    run->appDataLibraryRoot = appData.libraryRoot();
    run->all = std::move(all);
    run->remaining = run->all;
    run->stagedRevision = m_stagedRevision;
    std::shared_ptr<TrashBatches> batches;
    if (moveToTrash) {
        run->moveToTrash = std::move(moveToTrash);
    } else {
        TrashMover* trash = m_services->trash;
        batches = std::make_shared<TrashBatches>();
        batches->scan = m_scan;
        run->preparedTrash = trash;
        run->trashBatches = batches;
        run->moveToTrash = [trash, batches](const std::string& path, const diskcore::FileIdentity& identity) {
            batches->before(path, *trash);
            return std::optional<std::string>(trash->moveToTrash(path, identity));
        };
    }
    if (deletePermanently) {
        run->deletePermanently = std::move(deletePermanently);
    } else {
        run->deletePermanently = [](const std::string& path, const diskcore::FileIdentity& identity,
                                    const diskcore::CancellationToken& cancel) {
            return diskcore::PermanentDeletion::remove(path, identity, cancel);
        };
    }

    run->evidence = std::make_unique<diskcore::SharedEvidenceScope>();
    m_busyWork = m_work.begin(WorkKind::cleanupRun, "Removing the reviewed items",
                              [token = run->token] { token.cancel(); });
    auto failures = m_quickCleanupFailures;
    for (int64_t id : ids) {
        failures.erase(id);
    }
    setQuickCleanupFailures(std::move(failures));
    setLastTrashedURLs({});
    setLastPermanentlyDeletedCount(0);
    setLastCleanupOutcomes({});
    // The worker fills in the run's derived sets before its first item; the
    // interface thread reads them only from the publication on.
    m_task = m_jobs.run(
        [run, batches, home = m_services->home](const diskcore::CancellationToken&) {
            const auto& scan = *run->scan;
            run->regenerable = regenerableCleanupIDs(run->ids, scan, home);
            run->selectionsOnChain = indexByChain(scan, run->selections);
            run->overlapping = overlapsOf(scan, run->all);
            if (batches) {
                for (int64_t id : run->ids) {
                    if (!run->permanent.count(id) && validID(scan, id)) {
                        batches->ids.push_back(id);
                    }
                }
            }
            return true;
        },
        [this, run](const JobOutcome<bool>& outcome) {
            if (outcome.cancelled) {
                finishCleanup(run, true);
            } else {
                cleanupNextItem(run);
            }
        },
        {}, run->token);
}

bool ExplorerModel::cleanupMayGoOn(const std::shared_ptr<CleanupRun>& run) {
    if (run->token.isCancelled() || m_scanVersion != run->version) {
        return false;
    }
    // Anything but the run's own steps that touched the staging set shows
    // in its revision; only then are the two sets compared.
    if (m_stagedRevision != run->stagedRevision) {
        if (m_staged != run->remaining) {
            return false;
        }
        run->stagedRevision = m_stagedRevision;
    }
    return true;
}

void ExplorerModel::cleanupNextItem(std::shared_ptr<CleanupRun> run) {
    // Items that fail before any wait are finished in this loop; the first
    // item that waits for its checks on a worker returns to the event loop.
    while (run->position < run->ids.size()) {
        if (!cleanupMayGoOn(run)) {
            finishCleanup(run, true);
            return;
        }
        const int64_t id = run->ids[run->position];
        auto item = cleanupItemWork(run, run->position);
        if (item.failure) {
            finishCleanupItem(run, id, kept(std::move(*item.failure)));
            continue;
        }
        m_task = m_jobs.run(
            std::move(item.checks),
            [this, run, id](JobOutcome<CleanupChecks>& outcome) { takeCleanupChecks(run, id, outcome); }, {},
            run->token);
        return;
    }
    finishCleanup(run, false);
}

ExplorerModel::CleanupItemWork ExplorerModel::cleanupItemWork(const std::shared_ptr<CleanupRun>& run,
                                                              size_t index) {
    const int64_t id = run->ids[index];
    const auto& scan = *run->scan;
    if (!validID(scan, id)) {
        return {describe(std::make_exception_ptr(CleanupPreflightError::invalidNodeID(id))), {}};
    }
    setProgress("Cleaning " + std::to_string(index + 1) + " of " + std::to_string(run->ids.size()) + " · " +
                StorageLabels::component(scan.nodes[static_cast<size_t>(id)].name));

    if (auto overlap = run->overlapping.find(id); overlap != run->overlapping.end()) {
        return {describe(std::make_exception_ptr(CleanupPreflightError::overlappingNodes(id, *overlap->second.begin()))),
                {}};
    }
    // The App Data re-analysis runs once per run, on the worker, for the
    // first App Data item that needs it.
    std::optional<AppDataLocations> analysis;
    if (run->appData.count(id)) {
        if (run->appDataResult) {
            if (!run->appDataResult->absenceEvidenceAvailable ||
                !run->appDataResult->hasCandidate(id, run->appData.at(id))) {
                return {kAppReferenceIncomplete, {}};
            }
        } else if (run->appDataError) {
            return {run->appDataError, {}};
        } else if (!run->appDataLibraryRoot) {
            run->appDataError = kAppReferenceChanged;
            return {run->appDataError, {}};
        } else {
            analysis = AppDataLocations::forUser(m_services->home, m_services->environment)
                           .withLibraryRoot(*run->appDataLibraryRoot);
        }
    }

    auto preflight = m_services->preflight;
    auto excluded = m_excludedFolders;
    auto home = m_services->home;
    auto scanCopy = run->scan;
    std::map<int64_t, int64_t> owners;
    if (auto owner = run->projectOwners.find(id); owner != run->projectOwners.end()) {
        owners.insert(*owner);
    }
    auto validateProject = m_services->projectReview.validateProposal;
    auto appDataEngine = m_services->appDataReview;
    const std::string stagedPath = run->appData.count(id) ? run->appData.at(id) : std::string();
    // The run's sets are fixed when it starts: the worker reads them in
    // place rather than taking a copy of every set for every item.
    std::shared_ptr<const CleanupRun> fixed = run;
    return {std::nullopt, [=](const diskcore::CancellationToken& token) {
                CleanupChecks checks;
                validateProject(*scanCopy, owners, fixed->projectPlans, excluded, token);
                if (analysis) {
                    try {
                        checks.appData = analyzeAppData(appDataEngine, *scanCopy, *analysis, token);
                    } catch (const diskcore::CancelledError&) {
                        throw;
                    } catch (...) {
                        checks.appDataError = describe(std::current_exception());
                        return checks;
                    }
                    if (!checks.appData->absenceEvidenceAvailable ||
                        !checks.appData->hasCandidate(id, stagedPath)) {
                        checks.failure = kAppReferenceIncomplete;
                        return checks;
                    }
                }
                preflight({id}, *scanCopy, fixed->acknowledged, excluded, fixed->regenerable, home, token);
                return checks;
            }};
}

void ExplorerModel::takeCleanupChecks(std::shared_ptr<CleanupRun> run, int64_t id,
                                      JobOutcome<CleanupChecks>& outcome) {
    if (outcome.cancelled) {
        finishCleanup(run, true);
        return;
    }
    if (outcome.error) {
        finishCleanupItem(run, id, kept(describe(outcome.error)));
        cleanupNextItem(run);
        return;
    }
    if (outcome.value->appData) {
        run->appDataResult = std::move(outcome.value->appData);
    }
    if (outcome.value->appDataError) {
        run->appDataError = outcome.value->appDataError;
        outcome.value->failure = run->appDataError;
    }
    if (outcome.value->failure) {
        finishCleanupItem(run, id, kept(std::move(*outcome.value->failure)));
        cleanupNextItem(run);
        return;
    }
    cleanupAfterChecks(run);
}

void ExplorerModel::cleanupAfterChecks(std::shared_ptr<CleanupRun> run) {
    // Nothing below waits until the item has moved to the Trash: what was
    // checked here is what is moved.
    if (!cleanupMayGoOn(run) || !m_features->stagedStillAllowed()) {
        finishCleanup(run, true);
        return;
    }
    const int64_t id = run->ids[run->position];
    const auto& scan = *run->scan;
    const auto& node = scan.nodes[static_cast<size_t>(id)];
    const std::string path = scan.path(id);
    const std::string home = m_services->home;
    // The duplicate groups whose copies this item removes keep a copy: one
    // check per item, right before its removal.
    std::vector<DuplicateSurvivorSelection> relevant;
    if (auto found = run->selectionsOnChain.find(id); found != run->selectionsOnChain.end()) {
        for (size_t at : found->second) {
            relevant.push_back(run->selections[at]);
        }
    }
    auto failure = failureOf([&] {
        DuplicateReviewModel::checkKeptCopies(scan, relevant, run->all, true);
        if (diskcore::FolderExclusions(m_excludedFolders, true).blocksCleanup(path)) {
            throw CleanupPreflightError::excludedFolder(path);
        }
    });
    if (!failure && run->permanent.count(id) &&
        (!node.isDirectory || run->acknowledged.count(id) || !CleanupGuidance::canDeletePermanently(path, home))) {
        failure = kPermanentRefused;
    }
    if (failure) {
        finishCleanupItem(run, id, kept(std::move(*failure)));
        cleanupNextItem(run);
        return;
    }

    // The disk part runs on a worker: the Trash and the settings it writes
    // are synced to disk, which can take far longer than a frame. The item
    // passed every check of the model's state above; on the worker the
    // safety check against the scanned node comes first, then the item's
    // full identity is recorded, and the move or the deletion acts only on
    // an item that still has it (compared through its parent's descriptor).
    // Once started, the removal finishes and counts even when the run is
    // cancelled meanwhile: its trip has its own token, and the run stops at
    // the head of the next item.
    auto scanCopy = run->scan;
    const bool regenerable = run->regenerable.count(id) > 0;
    std::function<CleanupRemoval()> removal;
    if (!run->permanent.count(id)) {
        removal = [move = run->moveToTrash, scanCopy, id, path, regenerable, home] {
            return removalOutcome([&]() -> CleanupRemoval {
                const auto& expected = scanCopy->nodes[static_cast<size_t>(id)];
                diskcore::CleanupSafety::validate(path, expected, scanCopy->rootPath, regenerable, home);
                return {CleanupOutcome{CleanupOutcome::Kind::movedToTrash, 0, {}}, move(path, fullIdentity(path))};
            });
        };
    } else {
        removal = [erase = run->deletePermanently, scanCopy, id, path, regenerable, home] {
            return removalOutcome([&]() -> CleanupRemoval {
                const auto& expected = scanCopy->nodes[static_cast<size_t>(id)];
                diskcore::CleanupSafety::validate(path, expected, scanCopy->rootPath, regenerable, home);
                if (!CleanupGuidance::canDeletePermanently(path, home)) {
                    throw diskcore::EngineError::posix(EACCES, path);
                }
                const auto removed = erase(path, fullIdentity(path), diskcore::CancellationToken());
                if (!removed.complete()) {
                    return {CleanupOutcome{CleanupOutcome::Kind::partlyDeleted, removed.removed, *removed.keptPart},
                            std::nullopt};
                }
                return {CleanupOutcome{CleanupOutcome::Kind::deleted, 0, {}}, std::nullopt};
            });
        };
    }

    // The next item's worker checks ride on the same trip, after this
    // removal: they only read, and everything that runs right before its own
    // removal (the stop check and the model's checks here, the safety check
    // and the identity on the disk) still runs after them. An item kept
    // without worker checks is left to the usual loop.
    std::optional<int64_t> nextID;
    std::function<CleanupChecks(const diskcore::CancellationToken&)> nextChecks;
    if (run->position + 1 < run->ids.size()) {
        auto next = cleanupItemWork(run, run->position + 1);
        if (!next.failure) {
            nextID = run->ids[run->position + 1];
            nextChecks = std::move(next.checks);
        }
    }
    struct Trip {
        CleanupRemoval removal;
        std::optional<JobOutcome<CleanupChecks>> next;
    };
    auto trip = [removal = std::move(removal), nextChecks = std::move(nextChecks),
                 token = run->token](const diskcore::CancellationToken&) mutable {
        Trip done{removal(), std::nullopt};
        if (nextChecks) {
            done.next = BackgroundJobs::outcomeOf(nextChecks, token);
        }
        return done;
    };
    m_jobs.run(std::move(trip), [this, run, id, nextID](JobOutcome<Trip>& outcome) {
        if (!outcome.value) {
            // Only a failure to run the trip at all lands here.
            takeCleanupRemoval(run, id,
                               {kept(describe(outcome.error ? outcome.error
                                                            : std::make_exception_ptr(diskcore::CancelledError()))),
                                std::nullopt});
            cleanupNextItem(run);
            return;
        }
        takeCleanupRemoval(run, id, std::move(outcome.value->removal));
        if (nextID) {
            takeCleanupChecks(run, *nextID, *outcome.value->next);
        } else {
            cleanupNextItem(run);
        }
    });
}

void ExplorerModel::takeCleanupRemoval(const std::shared_ptr<CleanupRun>& run, int64_t id, CleanupRemoval removal) {
    if (removal.trashedURL) {
        editLastTrashedURLs([&](auto& urls) { urls.push_back(std::move(*removal.trashedURL)); });
    }
    finishCleanupItem(run, id, std::move(removal.outcome));
}

void ExplorerModel::finishCleanupItem(const std::shared_ptr<CleanupRun>& run, int64_t id, CleanupOutcome outcome) {
    using Kind = CleanupOutcome::Kind;
    if (outcome.kind != Kind::deleted && !outcome.reason.empty()) {
        // A partly deleted item is listed with what went and why the rest
        // stayed, and is not offered again until the next scan; an item left
        // in the Trash after a failed check, with where it lies.
        std::string text =
            outcome.kind == Kind::partlyDeleted ? partlyDeletedText(outcome.removed, outcome.reason) : outcome.reason;
        editQuickCleanupFailures([&](auto& failures) { failures[id] = std::move(text); });
    }
    if (outcome.kind != Kind::kept) {
        const std::string& root = run->scan->rootPath;
        if (std::find(m_cleanupRefreshPaths.begin(), m_cleanupRefreshPaths.end(), root) ==
            m_cleanupRefreshPaths.end()) {
            auto paths = m_cleanupRefreshPaths;
            paths.push_back(root);
            setCleanupRefreshPaths(std::move(paths));
        }
    }
    // The run's own step keeps the staging set equal to `remaining`: when
    // they were equal before it, they still are (and a change from anywhere
    // else meanwhile, also through the signals this step sends, leaves the
    // revision behind, so the next stop check compares them).
    const bool inStep = m_stagedRevision == run->stagedRevision;
    const std::uint64_t expected = m_stagedRevision + (m_staged.count(id) ? 1 : 0);
    unstage(id);
    run->remaining.erase(id);
    if (inStep && m_stagedRevision == expected) {
        run->stagedRevision = expected;
    }
    switch (outcome.kind) {
    case Kind::movedToTrash:
        ++run->trashed;
        break;
    case Kind::deleted:
        ++run->permanentCount;
        setLastPermanentlyDeletedCount(run->permanentCount);
        break;
    case Kind::partlyDeleted:
        ++run->partlyDeleted;
        break;
    case Kind::kept:
        ++run->skipped;
        break;
    }
    editLastCleanupOutcomes([&](auto& outcomes) { outcomes[id] = std::move(outcome); });
    if (std::find(m_quickCleanupCandidateIDs.begin(), m_quickCleanupCandidateIDs.end(), id) !=
        m_quickCleanupCandidateIDs.end()) {
        auto candidates = m_quickCleanupCandidateIDs;
        candidates.erase(std::remove(candidates.begin(), candidates.end(), id), candidates.end());
        setQuickCleanupCandidateIDs(std::move(candidates));
    }
    ++run->position;
}

void ExplorerModel::finishCleanup(const std::shared_ptr<CleanupRun>& run, bool cancelled) {
    run->evidence.reset();
    if (TrashMover* trash = std::exchange(run->preparedTrash, nullptr)) {
        // Removes the records no move used and syncs the Trash: off this
        // thread, once the batch being prepared is ready.
        m_jobs.detach([trash, batches = std::exchange(run->trashBatches, nullptr)](
                          const diskcore::CancellationToken&) {
            batches->settle();
            trash->release();
        });
    }
    if (run->trashed + run->permanentCount + run->partlyDeleted > 0) {
        emit itemsRemoved();
    }
    if (cancelled) {
        setProgress(cleanupCancelledLine(run->trashed, run->permanentCount, run->skipped,
                                         static_cast<int64_t>(run->remaining.size()), run->partlyDeleted));
    } else {
        setShowCleanup(false);
        openStorage(StorageSection::cleanup);
        setProgress(cleanupCompleteLine(run->trashed, run->permanentCount, run->skipped, run->partlyDeleted));
    }
    m_busyWork.finish();
}

// --- Quick Cleanup ---

NodeIDList ExplorerModel::easyCleanupIDs() const {
    NodeIDList ids;
    if (!m_scan) {
        return ids;
    }
    for (int64_t id : m_quickCleanupCandidateIDs) {
        if (!m_quickCleanupFailures.count(id) && !hasAncestor(id, m_staged)) {
            ids.push_back(id);
        }
    }
    return ids;
}

int64_t ExplorerModel::easyCleanupBytes() const {
    if (!m_scan) {
        return 0;
    }
    int64_t total = 0;
    for (int64_t id : easyCleanupIDs()) {
        if (validID(*m_scan, id)) {
            diskcore::saturatingAddInPlace(total, m_scan->nodes[static_cast<size_t>(id)].allocatedBytes);
        }
    }
    return total;
}

void ExplorerModel::stageEasyCleanup() {
    if (!m_scan || !m_work.allows(WorkRequest::changeStorage)) {
        return;
    }
    auto ids = easyCleanupIDs();
    if (ids.empty()) {
        return;
    }
    auto run = std::make_shared<QuickStagingRun>();
    run->ids = std::move(ids);
    run->scan = m_scan;
    run->version = m_scanVersion;
    setLastTrashedURLs({});
    setLastPermanentlyDeletedCount(0);
    m_busyWork = m_work.begin(WorkKind::quickCleanupStaging, "Checking the Quick Cleanup suggestions",
                              [token = run->token] { token.cancel(); });
    m_task = m_jobs.run([](const diskcore::CancellationToken&) { return true; },
                        [this, run](const JobOutcome<bool>&) { quickStageNext(run); }, {}, run->token);
}

void ExplorerModel::quickStageNext(std::shared_ptr<QuickStagingRun> run) {
    const auto& scan = *run->scan;
    while (run->position < run->ids.size()) {
        if (run->token.isCancelled()) {
            setProgress(quickCleanupCancelledLine(run->added));
            m_busyWork.finish();
            return;
        }
        if (m_scanVersion != run->version) {
            m_busyWork.finish();
            return;
        }
        const int64_t id = run->ids[run->position];
        if (!validID(scan, id) || hasAncestor(id, m_staged)) {
            ++run->position;
            continue;
        }
        setProgress("Checking " + StorageLabels::component(scan.nodes[static_cast<size_t>(id)].name) + "…");
        auto preflight = m_services->preflight;
        auto excluded = m_excludedFolders;
        auto regenerable = regenerableCleanupIDs({id}, scan, m_services->home);
        auto home = m_services->home;
        auto scanCopy = run->scan;
        auto work = [=](const diskcore::CancellationToken& token) {
            preflight({id}, *scanCopy, {}, excluded, regenerable, home, token);
            return true;
        };
        auto publish = [this, run, id](const JobOutcome<bool>& outcome) {
            if (outcome.cancelled) {
                setProgress(quickCleanupCancelledLine(run->added));
                m_busyWork.finish();
                return;
            }
            if (outcome.error) {
                auto failures = m_quickCleanupFailures;
                failures[id] = describe(outcome.error);
                setQuickCleanupFailures(std::move(failures));
            } else {
                if (m_scanVersion != run->version) {
                    m_busyWork.finish();
                    return;
                }
                for (int64_t other : stagedInside(id)) {
                    unstage(other);
                }
                editStaged([id](NodeIDSet& staged) { staged.insert(id); });
                ++run->added;
            }
            ++run->position;
            quickStageNext(run);
        };
        m_task = m_jobs.run(std::move(work), std::move(publish), {}, run->token);
        return;
    }
    setProgress(quickCleanupSummary(run->added, static_cast<int64_t>(m_quickCleanupFailures.size())));
    openStorage(StorageSection::cleanup);
    m_busyWork.finish();
}

}  // namespace zizarer
