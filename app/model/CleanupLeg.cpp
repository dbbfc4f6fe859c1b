// SPDX-License-Identifier: MIT
#include "model/CleanupLeg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/BackgroundJobs.h"
#include "model/duplicates/DuplicateReviewModel.h"

namespace zizarer {
namespace {

constexpr const char* kPermanentRefused =
    "Permanent deletion is limited to verified Node dependencies and package caches. Item kept.";
constexpr const char* kAppReferenceChanged = "App reference changed. Refresh App Data.";
constexpr const char* kAppReferenceIncomplete =
    "App reference changed or is incomplete. Refresh App Data and review again.";

bool isNodeOf(const diskcore::ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size());
}

CleanupOutcome keptBecause(std::string reason) {
    return CleanupOutcome{CleanupOutcome::Kind::kept, 0, std::move(reason)};
}

std::optional<std::string> failureOfCheck(const std::function<void()>& check) {
    try {
        check();
    } catch (const diskcore::CancelledError&) {
        throw;
    } catch (...) {
        return describe(std::current_exception());
    }
    return std::nullopt;
}

// The duplicate groups whose copies the item at `id` removes.
std::vector<DuplicateSurvivorSelection> selectionsOf(const CleanupPlan& plan, int64_t id) {
    std::vector<DuplicateSurvivorSelection> relevant;
    if (auto found = plan.selectionsOnChain.find(id); found != plan.selectionsOnChain.end()) {
        for (size_t at : found->second) {
            relevant.push_back(plan.selections[at]);
        }
    }
    return relevant;
}

// The removal's outcome as the run counts it. Never throws.
CleanupItemResult removalOutcome(int64_t id, const std::function<CleanupItemResult()>& step) {
    try {
        return step();
    } catch (const diskcore::CancelledError&) {
        return {id, keptBecause(describe(std::current_exception())), std::nullopt};
    } catch (...) {
        const auto error = std::current_exception();
        if (diskcore::FreedesktopTrash::leftInTrash(error)) {
            // Something went to the Trash though the check after the move
            // failed: it counts as moved, never as kept, and its note says
            // where it lies.
            return {id, CleanupOutcome{CleanupOutcome::Kind::movedToTrash, 0, describe(error)}, std::nullopt};
        }
        return {id, keptBecause(describe(error)), std::nullopt};
    }
}

// Collects finished items and hands them over at most about once a frame (or
// when many came together), so that the interface thread wakes rarely.
class Chunks {
public:
    explicit Chunks(const CleanupDelivery& deliver) : m_deliver(deliver), m_last(diskcore::monotonicSeconds()) {}

    void working(size_t position) {
        m_pending.working = position;
        flushWhenDue();
    }
    void add(CleanupItemResult result) {
        m_pending.items.push_back(std::move(result));
        flushWhenDue();
    }
    void flush() {
        if (m_pending.items.empty() && !m_pending.working) {
            return;
        }
        m_deliver(std::move(m_pending));
        m_pending = {};
        m_last = diskcore::monotonicSeconds();
    }

private:
    static constexpr double kFrame = 1.0 / 60;
    static constexpr size_t kMostItems = 512;

    void flushWhenDue() {
        if (m_pending.items.size() >= kMostItems || diskcore::monotonicSeconds() - m_last >= kFrame) {
            flush();
        }
    }

    const CleanupDelivery& m_deliver;
    CleanupChunk m_pending;
    double m_last;
};

// The checks of the item at `position` that come before its preflight, in
// the run's order: the id, overlaps, kept duplicates, project evidence, App
// Data. The reason it is kept, or none.
std::optional<std::string> checksBeforePreflight(const CleanupPlan& plan, CleanupLegState& state, size_t position,
                                                 const CleanupLegInput& input) {
    const int64_t id = plan.ids[position];
    const auto& scan = *plan.scan;
    if (!isNodeOf(scan, id)) {
        return describe(std::make_exception_ptr(CleanupPreflightError::invalidNodeID(id)));
    }
    if (auto overlap = plan.overlapping.find(id); overlap != plan.overlapping.end()) {
        return describe(std::make_exception_ptr(CleanupPreflightError::overlappingNodes(id, *overlap->second.begin())));
    }
    if (auto failure = failureOfCheck([&] {
            if (auto relevant = selectionsOf(plan, id); !relevant.empty()) {
                DuplicateReviewModel::checkKeptCopies(scan, relevant, plan.all, true);
            }
            std::map<int64_t, int64_t> owners;
            if (auto owner = plan.projectOwners.find(id); owner != plan.projectOwners.end()) {
                owners.insert(*owner);
            }
            plan.validateProject(scan, owners, plan.projectPlans, input.excludedFolders, input.token);
        })) {
        return failure;
    }
    auto staged = plan.appData.find(id);
    if (staged == plan.appData.end()) {
        return std::nullopt;
    }
    // The App Data re-analysis runs once per run, for the first App Data
    // item that needs it; its result or its failure serves the later ones.
    if (!state.appDataResult) {
        if (state.appDataError) {
            return state.appDataError;
        }
        if (!plan.appDataLocations) {
            state.appDataError = kAppReferenceChanged;
            return state.appDataError;
        }
        try {
            state.appDataResult = analyzeAppData(plan.appDataEngine, scan, *plan.appDataLocations, input.token);
        } catch (const diskcore::CancelledError&) {
            throw;
        } catch (...) {
            state.appDataError = describe(std::current_exception());
            return state.appDataError;
        }
    }
    if (!state.appDataResult->absenceEvidenceAvailable || !state.appDataResult->hasCandidate(id, staged->second)) {
        return kAppReferenceIncomplete;
    }
    return std::nullopt;
}

// The last checks of an item that passed its preflight and its removal.
CleanupItemResult checkAndRemove(const CleanupPlan& plan, size_t position, const CleanupLegInput& input) {
    const int64_t id = plan.ids[position];
    const auto& scan = *plan.scan;
    const std::string path = scan.path(id);
    const auto& node = scan.nodes[static_cast<size_t>(id)];
    const bool permanent = plan.permanent.count(id) > 0;
    auto failure = failureOfCheck([&] {
        if (auto relevant = selectionsOf(plan, id); !relevant.empty()) {
            DuplicateReviewModel::checkKeptCopies(scan, relevant, plan.all, true);
        }
        if (diskcore::FolderExclusions(input.excludedFolders, true).blocksCleanup(path)) {
            throw CleanupPreflightError::excludedFolder(path);
        }
    });
    if (!failure && permanent &&
        (!node.isDirectory || plan.acknowledged.count(id) || !CleanupGuidance::canDeletePermanently(path, plan.home))) {
        failure = kPermanentRefused;
    }
    if (failure) {
        return {id, keptBecause(std::move(*failure)), std::nullopt};
    }
    // The safety check against the scanned node comes first, then the item's
    // full identity, from the status that check read, is recorded, and the
    // move or the deletion acts only on an item that still has it (compared
    // through its parent's descriptor).
    // A started removal finishes and counts even when the run is cancelled
    // meanwhile.
    const bool regenerable = plan.regenerable.count(id) > 0;
    return removalOutcome(id, [&]() -> CleanupItemResult {
        struct stat checked {};
        diskcore::CleanupSafety::validate(path, node, scan.rootPath, regenerable, plan.home, checked);
        const diskcore::FileIdentity identity = diskcore::FileIdentity::full(checked);
        if (!permanent) {
            return {id, CleanupOutcome{CleanupOutcome::Kind::movedToTrash, 0, {}}, plan.moveToTrash(path, identity)};
        }
        if (!CleanupGuidance::canDeletePermanently(path, plan.home)) {
            throw diskcore::EngineError::posix(EACCES, path);
        }
        const auto removed = plan.deletePermanently(path, identity, diskcore::CancellationToken());
        if (!removed.complete()) {
            return {id, CleanupOutcome{CleanupOutcome::Kind::partlyDeleted, removed.removed, *removed.keptPart},
                    std::nullopt};
        }
        return {id, CleanupOutcome{CleanupOutcome::Kind::deleted, 0, {}}, std::nullopt};
    });
}

// The preflight of the batch's items that passed their earlier checks; the
// failure of each, by position in `ids`.
std::vector<std::exception_ptr> preflightOf(const CleanupPlan& plan, const std::vector<int64_t>& ids,
                                            const CleanupLegInput& input) {
    if (ids.empty()) {
        return {};
    }
    try {
        auto failures = plan.preflightEach(ids, *plan.scan, plan.acknowledged, input.excludedFolders,
                                           plan.regenerable, plan.home, input.token);
        failures.resize(ids.size());
        return failures;
    } catch (const diskcore::CancelledError&) {
        throw;
    } catch (...) {
        return std::vector<std::exception_ptr>(ids.size(), std::current_exception());
    }
}

bool mustStop(const CleanupLegInput& input) {
    return input.token.isCancelled() || input.gate->now() != input.seen;
}

}  // namespace

size_t CleanupLegState::nextBatch(size_t size, double seconds) {
    if (seconds < 0.5) {
        return std::min(size * 4, kLargestBatch);
    }
    if (seconds > 2.0) {
        return std::max<size_t>(size / 2, 1);
    }
    return size;
}

ExplorerServices::PreflightEachFunction preflightOneByOne(ExplorerServices::PreflightFunction preflight) {
    return [preflight = std::move(preflight)](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                              const AcknowledgedReviews& acknowledged,
                                              const std::vector<std::string>& excluded,
                                              const std::set<int64_t>& regenerable, const std::string& home,
                                              const diskcore::CancellationToken& cancel) {
        std::vector<std::exception_ptr> failures(ids.size());
        for (size_t at = 0; at < ids.size(); ++at) {
            try {
                preflight({ids[at]}, scan, acknowledged, excluded, regenerable, home, cancel);
            } catch (const diskcore::CancelledError&) {
                throw;
            } catch (...) {
                failures[at] = std::current_exception();
            }
        }
        return failures;
    };
}

CleanupLegEnd runCleanupLeg(const CleanupPlan& plan, CleanupLegState& state, const CleanupLegInput& input,
                            const CleanupDelivery& deliver) {
    Chunks chunks(deliver);
    size_t position = input.from;
    auto end = [&](CleanupLegEnd::How how) {
        chunks.flush();
        return CleanupLegEnd{how, position};
    };
    const auto& scan = *plan.scan;
    try {
        while (position < plan.ids.size()) {
            if (mustStop(input)) {
                return end(input.token.isCancelled() ? CleanupLegEnd::How::cancelled : CleanupLegEnd::How::stopped);
            }
            const double started = diskcore::monotonicSeconds();
            const size_t first = position;
            const size_t last = std::min(plan.ids.size(), position + state.batchSize);
            // The checks before the preflight, item by item; the items that
            // pass go through the preflight together.
            std::vector<std::optional<std::string>> failures(last - first);
            std::vector<int64_t> checked;
            std::vector<size_t> checkedAt;
            for (size_t at = first; at < last; ++at) {
                failures[at - first] = checksBeforePreflight(plan, state, at, input);
                if (!failures[at - first]) {
                    checked.push_back(plan.ids[at]);
                    checkedAt.push_back(at - first);
                }
            }
            const auto preflight = preflightOf(plan, checked, input);
            for (size_t at = 0; at < checked.size(); ++at) {
                if (preflight[at]) {
                    failures[checkedAt[at]] = describe(preflight[at]);
                }
            }
            // Right before each removal: the stop check, then the last checks.
            for (; position < last; ++position) {
                if (mustStop(input)) {
                    return end(input.token.isCancelled() ? CleanupLegEnd::How::cancelled
                                                         : CleanupLegEnd::How::stopped);
                }
                if (isNodeOf(scan, plan.ids[position])) {
                    chunks.working(position);
                }
                auto& failure = failures[position - first];
                chunks.add(failure ? CleanupItemResult{plan.ids[position], keptBecause(std::move(*failure)),
                                                       std::nullopt}
                                   : checkAndRemove(plan, position, input));
            }
            state.batchSize = CleanupLegState::nextBatch(state.batchSize, diskcore::monotonicSeconds() - started);
        }
    } catch (const diskcore::CancelledError&) {
        return end(CleanupLegEnd::How::cancelled);
    }
    return end(CleanupLegEnd::How::complete);
}

}  // namespace zizarer
