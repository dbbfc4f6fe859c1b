// SPDX-License-Identifier: MIT
// The reviewed cleanup: the confirmation, the run that re-checks every staged
// item against the model and the disk right before it moves the item to the
// Trash or deletes it for good, Quick Cleanup's one-action staging, and the
// batch stagers of the reviews.
#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "model/AppLog.h"
#include "model/CleanupLeg.h"
#include "model/CleanupTexts.h"
#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FeatureSet.h"
#include "model/FreedOffThread.h"
#include "model/TrashRecordsAhead.h"
#include "model/agents/AgentAccessModel.h"
#include "model/cleanup/CleanupModule.h"
#include "model/appData/AppDataReviewModel.h"
#include "model/duplicates/DuplicateReviewModel.h"
#include "model/projects/ProjectReviewModel.h"

namespace zizarer {

namespace {
struct TrashAheadSlot;
}  // namespace

// One confirmed cleanup: the plan its worker follows and, on the interface
// thread, its counters and the state it compares with the model's. Lives
// until the run's last step.
struct ExplorerModel::CleanupRun {
    std::shared_ptr<CleanupPlan> plan;
    std::shared_ptr<CleanupLegState> worker = std::make_shared<CleanupLegState>();
    std::shared_ptr<CleanupGate> gate = std::make_shared<CleanupGate>();
    // The model's signals that move the gate, for as long as the run lasts.
    std::vector<QMetaObject::Connection> watches;
    // Set while the run finishes its own items: their unstaging is expected.
    bool ownStep = false;
    QUuid version;
    // The items not finished yet are the plan's ids from `position` on: the
    // staging set the run expects. `inOrder` when those ids ascend, so that
    // the two compare in one pass.
    bool inOrder = false;
    // The staging set's revision when it last held exactly the items not
    // finished yet: while it stays, the stop check needs no comparison.
    std::uint64_t stagedRevision = 0;
    size_t position = 0;
    int64_t trashed = 0;
    int64_t permanentCount = 0;
    int64_t partlyDeleted = 0;
    int64_t skipped = 0;
    diskcore::CancellationToken token;
    // The safety checks of the run's items share one snapshot of the places
    // they protect and of the mount table.
    std::unique_ptr<diskcore::SharedEvidenceScope> evidence;
    TrashMover* preparedTrash = nullptr;  // the Trash that prepared records for this run
    std::shared_ptr<TrashAheadSlot> trashAhead;  // its records, settled before it releases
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

bool validID(const diskcore::ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size());
}

// The records written ahead for a run, once its set-up on a worker made them.
struct TrashAheadSlot {
    std::unique_ptr<TrashRecordsAhead> records;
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

}  // namespace

// --- Confirmation ---

NodeIDSet ExplorerModel::permanentCleanupIDs() const {
    NodeIDSet ids;
    if (!m_scan || !m_deleteNodeCachesPermanently) {
        return ids;
    }
    // The set's list, made once per change of it, is quicker to walk than
    // the set; the confirmation asks for these before and after its alert.
    for (int64_t id : *stagedList()) {
        if (validID(*m_scan, id) && m_scan->nodes[static_cast<size_t>(id)].isDirectory &&
            !m_incompleteCleanup.count(id) && CleanupGuidance::canDeletePermanently(m_scan->path(id), m_services->home)) {
            ids.insert(id);
        }
    }
    return ids;
}

std::shared_ptr<const NodeIDList> ExplorerModel::stagedList() const {
    if (!m_stagedList || m_stagedListRevision != m_stagedRevision) {
        m_stagedList = std::make_shared<const NodeIDList>(m_staged.begin(), m_staged.end());
        m_stagedListRevision = m_stagedRevision;
    }
    return m_stagedList;
}

void ExplorerModel::trashStaged() {
    if (!m_features->stagedStillAllowed()) {
        return;
    }
    if (!m_scan || !m_work.allows(WorkRequest::stageCleanup) || m_staged.empty()) {
        return;
    }
    const auto staged = stagedList();
    const NodeIDList& ids = *staged;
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
    const std::uint64_t shownStaged = m_stagedRevision;
    if (m_platform.showAlert(alert) != 1) {
        return;
    }
    // The alert's own event loop may have run queued work: the start checks
    // of the run repeat them, and a list or scan that changed while the
    // alert was open is not what the owner confirmed. (The list is compared
    // only when something touched it.)
    if (m_scan != shownScan || m_scanVersion != shownVersion ||
        (m_stagedRevision != shownStaged && NodeIDSet(ids.begin(), ids.end()) != m_staged) ||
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

namespace {

// For each id of `ids`, the ids of `ids` on its parent chain or below it. One
// walk up from every id finds every overlapping pair.
std::map<int64_t, NodeIDSet> overlapsOf(const diskcore::ScanResult& scan, const NodeIDList& ids) {
    // Which nodes are in the run, one bit a node of the scan.
    std::vector<bool> inRun(scan.nodes.size(), false);
    for (int64_t id : ids) {
        if (validID(scan, id)) {
            inRun[static_cast<size_t>(id)] = true;
        }
    }
    std::map<int64_t, NodeIDSet> overlapping;
    for (int64_t id : ids) {
        if (!validID(scan, id)) {
            continue;
        }
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        int64_t current = node.hasParent() && node.parentId < id ? node.parentId : -1;
        while (validID(scan, current)) {
            if (inRun[static_cast<size_t>(current)]) {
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

}  // namespace

void ExplorerModel::performReviewedCleanup(const NodeIDList& ids, const NodeIDSet& permanentlyDeleting,
                                           DeleteOperation deletePermanently, TrashOperation moveToTrash) {
    if (!m_features->stagedStillAllowed()) {
        return;
    }
    if (!m_scan || !m_work.allows(WorkRequest::changeStorage)) {
        return;
    }
    // A repeated id would be removed twice; such a list was not built from
    // the staging set. The confirmation passes the set's own list while the
    // set is unchanged, which needs no comparison; a list in order compares
    // with that list, any other through a set built from it.
    const bool sameList = m_stagedList && m_stagedListRevision == m_stagedRevision && &ids == m_stagedList.get();
    const bool inOrder =
        sameList || std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end();
    if (ids.empty() || ids.size() != m_staged.size() ||
        (!sameList && (inOrder ? ids != *stagedList() : NodeIDSet(ids.begin(), ids.end()) != m_staged))) {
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
    auto plan = std::make_shared<CleanupPlan>();
    run->plan = plan;
    plan->ids = ids;
    plan->permanent = permanentlyDeleting;
    plan->scan = m_scan;
    plan->home = m_services->home;
    run->version = m_scanVersion;
    run->inOrder = inOrder;
    plan->acknowledged = m_incompleteCleanup;
    for (const auto& [key, selection] : feature<DuplicateReviewModel>().survivorSelections()) {
        plan->selections.push_back(selection);
    }
    plan->projectOwners = feature<ProjectReviewModel>().stagedOwners();
    plan->projectPlans = feature<ProjectReviewModel>().recoveryPlans();
    plan->appData = feature<AppDataReviewModel>().stagedAppData();
    if (auto root = feature<AppDataReviewModel>().libraryRoot(); root && !plan->appData.empty()) {
        plan->appDataLocations = AppDataLocations::forUser(m_services->home, m_services->environment).withLibraryRoot(*root);
    }
    plan->preflightEach =
        m_services->preflightEach ? m_services->preflightEach : preflightOneByOne(m_services->preflight);
    plan->validateProject = feature<ProjectReviewModel>().engine().validateProposal;
    plan->appDataEngine = feature<AppDataReviewModel>().engine();
    run->stagedRevision = m_stagedRevision;
    std::shared_ptr<TrashAheadSlot> ahead;
    TrashMover* trash = m_services->trash;
    if (moveToTrash) {
        plan->moveToTrash = std::move(moveToTrash);
    } else {
        ahead = std::make_shared<TrashAheadSlot>();
        run->preparedTrash = trash;
        run->trashAhead = ahead;
        plan->moveToTrash = [trash, ahead](const std::string& path, const diskcore::FileIdentity& identity) {
            if (ahead->records) {
                ahead->records->before(path);
            }
            return std::optional<std::string>(trash->moveToTrash(path, identity));
        };
    }
    if (deletePermanently) {
        plan->deletePermanently = std::move(deletePermanently);
    } else {
        plan->deletePermanently = [](const std::string& path, const diskcore::FileIdentity& identity,
                                     const diskcore::CancellationToken& cancel) {
            return diskcore::PermanentDeletion::remove(path, identity, cancel);
        };
    }

    run->evidence = std::make_unique<diskcore::SharedEvidenceScope>();
    m_busyWork = m_work.begin(WorkKind::cleanupRun, "Removing the reviewed items",
                              [token = run->token] { token.cancel(); });
    editQuickCleanupFailures([&](auto& failures) {
        std::erase_if(failures, [&](const auto& entry) { return m_staged.count(entry.first) > 0; });
    });
    // The last run's lists may hold an entry per item: they are freed on a
    // worker. The new lists of moved items and of outcomes get room for all
    // of this run's at once, instead of copies of themselves as they grow.
    editLastTrashedURLs([&](auto& urls) {
        freeValueOffInterfaceThread(urls);
        urls.reserve(ids.size() - permanentlyDeleting.size());
    });
    setLastPermanentlyDeletedCount(0);
    editLastCleanupOutcomes([&](auto& outcomes) {
        freeValueOffInterfaceThread(outcomes);
        outcomes.reserve(ids.size());
    });
    watchCleanup(run);
    // The worker fills in the plan's derived sets before its first item; the
    // interface thread hands the plan to the first leg only from the
    // publication on.
    m_task = m_jobs.run(
        [plan, ahead, trash](const diskcore::CancellationToken&) {
            const auto& scan = *plan->scan;
            // Only the kept-duplicates check asks for the run as a set.
            if (!plan->selections.empty()) {
                plan->all = NodeIDSet(plan->ids.begin(), plan->ids.end());
            }
            plan->regenerable = regenerableCleanupIDs(plan->ids, scan, plan->home);
            plan->selectionsOnChain = indexByChain(scan, plan->selections);
            plan->overlapping = overlapsOf(scan, plan->ids);
            if (ahead) {
                // The records' paths are made from the scan when they are
                // needed: a run keeps no list of them.
                auto bound = std::make_shared<NodeIDList>();
                for (int64_t id : plan->ids) {
                    if (!plan->permanent.count(id) && validID(scan, id)) {
                        bound->push_back(id);
                    }
                }
                bound->shrink_to_fit();
                const size_t count = bound->size();
                ahead->records = std::make_unique<TrashRecordsAhead>(
                    *trash, count, [scan = plan->scan, bound = std::shared_ptr<const NodeIDList>(bound)](size_t at) {
                        return scan->path((*bound)[at]);
                    });
            }
            return true;
        },
        [this, run](const JobOutcome<bool>& outcome) {
            if (outcome.cancelled) {
                finishCleanup(run, true);
            } else {
                startCleanupLeg(run);
            }
        },
        {}, run->token);
}

void ExplorerModel::watchCleanup(const std::shared_ptr<CleanupRun>& run) {
    // Whatever may stop the run, or changes what its next removal must be
    // checked against, moves the gate: the worker then stops before its next
    // item and the interface thread decides whether the run goes on. The
    // run's own unstaging is told apart by `ownStep`.
    std::weak_ptr<CleanupRun> weak = run;
    auto moved = [weak] {
        if (auto run = weak.lock(); run && !run->ownStep) {
            run->gate->changed();
        }
    };
    run->watches.push_back(connect(this, &ExplorerModel::stagedChanged, this, moved));
    run->watches.push_back(connect(this, &ExplorerModel::scanChanged, this, moved));
    run->watches.push_back(connect(this, &ExplorerModel::excludedFoldersChanged, this, moved));
    // Items an agent staged hang on its permissions; without the agents'
    // model no agent staged anything.
    if (auto* agents = featureIfMade<AgentAccessModel>()) {
        run->watches.push_back(connect(agents, &AgentAccessModel::changed, this, moved));
    }
}

bool ExplorerModel::cleanupMayGoOn(const std::shared_ptr<CleanupRun>& run) {
    if (run->token.isCancelled() || m_scanVersion != run->version) {
        return false;
    }
    // Anything but the run's own steps that touched the staging set shows
    // in its revision; only then are the two sets compared.
    if (m_stagedRevision != run->stagedRevision) {
        if (!stagedIsWhatRemains(*run)) {
            return false;
        }
        run->stagedRevision = m_stagedRevision;
    }
    return true;
}

bool ExplorerModel::stagedIsWhatRemains(const CleanupRun& run) const {
    const auto& ids = run.plan->ids;
    const auto rest = ids.begin() + static_cast<std::ptrdiff_t>(run.position);
    if (m_staged.size() != ids.size() - run.position) {
        return false;
    }
    return run.inOrder ? std::equal(rest, ids.end(), m_staged.begin()) : NodeIDSet(rest, ids.end()) == m_staged;
}

void ExplorerModel::startCleanupLeg(const std::shared_ptr<CleanupRun>& run) {
    // The stop conditions of the next item, and the agents' permissions that
    // its removal needs; from here on the gate stands for them.
    if (!cleanupMayGoOn(run) || !m_features->stagedStillAllowed()) {
        finishCleanup(run, true);
        return;
    }
    const auto& plan = *run->plan;
    if (run->position >= plan.ids.size()) {
        finishCleanup(run, false);
        return;
    }
    publishCleanupProgress(run, run->position);
    CleanupLegInput input;
    input.from = run->position;
    input.excludedFolders = m_excludedFolders;
    input.gate = run->gate;
    input.seen = run->gate->now();
    input.token = run->token;
    CleanupDelivery deliver = [this, run](CleanupChunk chunk) {
        m_jobs.post([this, run, chunk = std::make_shared<CleanupChunk>(std::move(chunk))] {
            takeCleanupChunk(run, std::move(*chunk));
        });
    };
    m_task = m_jobs.run(
        [plan = std::shared_ptr<const CleanupPlan>(run->plan), worker = run->worker, input = std::move(input),
         deliver = std::move(deliver)](const diskcore::CancellationToken&) {
            return runCleanupLeg(*plan, *worker, input, deliver);
        },
        [this, run](const JobOutcome<CleanupLegEnd>& outcome) {
            // Every chunk of the leg came before this.
            if (!outcome.value || outcome.value->how == CleanupLegEnd::How::cancelled) {
                finishCleanup(run, true);
            } else if (outcome.value->how == CleanupLegEnd::How::complete) {
                finishCleanup(run, false);
            } else {
                startCleanupLeg(run);
            }
        },
        {}, run->token);
}

void ExplorerModel::publishCleanupProgress(const std::shared_ptr<CleanupRun>& run, size_t position) {
    const auto& plan = *run->plan;
    const int64_t id = plan.ids[position];
    if (validID(*plan.scan, id)) {
        setProgress("Cleaning " + std::to_string(position + 1) + " of " + std::to_string(plan.ids.size()) + " · " +
                    StorageLabels::component(plan.scan->nodes[static_cast<size_t>(id)].name));
    }
}

void ExplorerModel::takeCleanupChunk(const std::shared_ptr<CleanupRun>& run, CleanupChunk chunk) {
    if (!run->plan) {
        return;  // the run has ended
    }
    // The run's own unstaging keeps the staging set equal to what remains:
    // when they were equal before, they still are after the chunk, unless
    // something else changed the set meanwhile (also a slot answering the
    // signals the chunk sends), which moves the gate.
    const bool inStep = m_stagedRevision == run->stagedRevision;
    std::uint64_t expected = m_stagedRevision;
    NodeIDSet finished;
    for (const auto& item : chunk.items) {
        expected += m_staged.count(item.id);
        finished.insert(item.id);
    }
    run->ownStep = true;
    changeTogether([&] {
        bool trashedAny = false;
        for (auto& item : chunk.items) {
            trashedAny = trashedAny || item.trashedURL.has_value();
            finishCleanupItem(run, item.id, std::move(item.outcome));
        }
        if (trashedAny) {
            editLastTrashedURLs([&](auto& urls) {
                for (const auto& item : chunk.items) {
                    if (item.trashedURL) {
                        urls.push_back(*item.trashedURL);
                    }
                }
            });
        }
        if (std::any_of(m_quickCleanupCandidateIDs.begin(), m_quickCleanupCandidateIDs.end(),
                        [&](int64_t id) { return finished.count(id) > 0; })) {
            editQuickCleanupCandidateIDs([&](auto& candidates) {
                candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                                [&](int64_t id) { return finished.count(id) > 0; }),
                                 candidates.end());
            });
        }
        if (chunk.working && *chunk.working < run->plan->ids.size()) {
            publishCleanupProgress(run, *chunk.working);
        }
    });
    run->ownStep = false;
    if (inStep && m_stagedRevision == expected) {
        run->stagedRevision = expected;
    } else {
        run->gate->changed();
    }
    if (!m_features->stagedStillAllowed()) {
        run->gate->changed();
    }
}

namespace {

// One line per item of a cleanup run: a debug line for what went, a warning
// for an item that stayed or went only in part with the reason shown.
void logCleanupOutcome(const std::string& path, const CleanupOutcome& outcome) {
    using Kind = CleanupOutcome::Kind;
    const QString where = QString::fromStdString(path);
    const QString reason = QString::fromStdString(outcome.reason);
    switch (outcome.kind) {
    case Kind::movedToTrash:
        if (reason.isEmpty()) {
            qCDebug(lcCleanup).noquote() << "Moved to Trash:" << where;
        } else {
            qCWarning(lcCleanup).noquote() << "Moved to Trash:" << where << "·" << reason;
        }
        break;
    case Kind::deleted:
        qCDebug(lcCleanup).noquote() << "Deleted:" << where;
        break;
    case Kind::partlyDeleted:
        qCWarning(lcCleanup).noquote() << "Partly deleted:" << where << "·" << outcome.removed << "entries removed ·"
                                       << reason;
        break;
    case Kind::kept:
        if (reason.isEmpty()) {
            qCDebug(lcCleanup).noquote() << "Kept:" << where;
        } else {
            qCWarning(lcCleanup).noquote() << "Kept:" << where << "·" << reason;
        }
        break;
    }
}

}  // namespace

void ExplorerModel::finishCleanupItem(const std::shared_ptr<CleanupRun>& run, int64_t id, CleanupOutcome outcome) {
    using Kind = CleanupOutcome::Kind;
    logCleanupOutcome(run->plan->scan->path(id), outcome);
    if (outcome.kind != Kind::deleted && !outcome.reason.empty()) {
        // A partly deleted item is listed with what went and why the rest
        // stayed, and is not offered again until the next scan; an item left
        // in the Trash after a failed check, with where it lies.
        std::string text =
            outcome.kind == Kind::partlyDeleted ? partlyDeletedText(outcome.removed, outcome.reason) : outcome.reason;
        editQuickCleanupFailures([&](auto& failures) { failures[id] = std::move(text); });
    }
    if (outcome.kind != Kind::kept) {
        const std::string& root = run->plan->scan->rootPath;
        if (std::find(m_cleanupRefreshPaths.begin(), m_cleanupRefreshPaths.end(), root) ==
            m_cleanupRefreshPaths.end()) {
            auto paths = m_cleanupRefreshPaths;
            paths.push_back(root);
            setCleanupRefreshPaths(std::move(paths));
        }
    }
    if ((outcome.kind == Kind::movedToTrash || outcome.kind == Kind::deleted) && run->plan->scan == m_scan) {
        changeRemovedByCleanup().insert(id);
    }
    unstage(id);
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
    editLastCleanupOutcomes([&](auto& outcomes) { outcomes.set(id, std::move(outcome)); });
    ++run->position;
}

void ExplorerModel::finishCleanup(const std::shared_ptr<CleanupRun>& run, bool cancelled) {
    for (const auto& watch : run->watches) {
        disconnect(watch);
    }
    run->watches.clear();
    run->evidence.reset();
    if (run->trashed + run->permanentCount + run->partlyDeleted > 0) {
        // The session's own lists drop what went before the features hear of it.
        if (std::any_of(m_quickWinNodes.begin(), m_quickWinNodes.end(),
                        [&](const diskcore::DiskNode& node) { return wasRemovedByCleanup(node.id); })) {
            editQuickWinNodes([&](auto& nodes) {
                std::erase_if(nodes, [&](const diskcore::DiskNode& node) { return wasRemovedByCleanup(node.id); });
            });
        }
        if (std::any_of(m_rootLeaders.begin(), m_rootLeaders.end(),
                        [&](int64_t id) { return wasRemovedByCleanup(id); })) {
            editRootLeaders([&](auto& ids) { std::erase_if(ids, [&](int64_t id) { return wasRemovedByCleanup(id); }); });
        }
        emit itemsRemoved();
        // The focused folder's lists (the map, the largest files, the file
        // types) are made again without what went.
        refreshFocus();
    }
    if (cancelled) {
        setProgress(cleanupCancelledLine(run->trashed, run->permanentCount, run->skipped,
                                         static_cast<int64_t>(run->plan->ids.size() - run->position),
                                         run->partlyDeleted));
    } else {
        setShowCleanup(false);
        openStorage(StorageSection::cleanup);
        setProgress(cleanupCompleteLine(run->trashed, run->permanentCount, run->skipped, run->partlyDeleted));
    }
    qCDebug(lcCleanup).noquote() << QString::fromStdString(progress());
    run->plan.reset();
    TrashMover* trash = std::exchange(run->preparedTrash, nullptr);
    if (!trash) {
        m_busyWork.finish();
        return;
    }
    // Removes the records no move used and syncs the Trash, off this thread,
    // once the batch being prepared is ready; the run ends after that, so
    // that no record of an item that stayed outlives it.
    m_jobs.run(
        [trash, ahead = std::exchange(run->trashAhead, nullptr)](const diskcore::CancellationToken&) {
            if (ahead->records) {
                ahead->records->settle();
            }
            trash->release();
            return true;
        },
        [this](const JobOutcome<bool>&) { m_busyWork.finish(); });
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
            const diskcore::StagingEvidenceScope evidence;  // as one item staged after another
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
                addStaged(id);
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
