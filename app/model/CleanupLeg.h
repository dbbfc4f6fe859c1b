// SPDX-License-Identifier: MIT
// The worker's side of a reviewed cleanup run: it checks and removes the
// items in order, a batch at a time, and hands what became of them to the
// interface thread in chunks. The interface thread owns the model's state;
// the worker reads only the plan fixed when the run started, and stops
// before the next item whenever the interface thread reports a change the
// run depends on.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "diskcore/duplicates/DuplicateSurvivorSelection.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/ReviewEngines.h"

namespace zizarer {

// What a run fixed when it started. Its set-up fills it in (the derived sets
// on a worker, before the first leg); from then on it is only read, by the
// legs.
struct CleanupPlan {
    NodeIDList ids;
    NodeIDSet permanent;
    ExplorerModel::DeleteOperation deletePermanently;
    ExplorerModel::TrashOperation moveToTrash;
    diskcore::SharedScan scan;
    std::string home;
    std::set<int64_t> regenerable;
    IncompleteReviews acknowledged;
    std::vector<diskcore::DuplicateSurvivorSelection> selections;
    // For every node on the parent chain of a selection's member (the member
    // included), the selections it concerns, by index in `selections`.
    std::unordered_map<int64_t, std::vector<size_t>> selectionsOnChain;
    std::map<int64_t, int64_t> projectOwners;
    std::map<int64_t, std::string> projectPlans;
    std::map<int64_t, std::string> appData;
    // Where the App Data re-analysis looks; none without a library root.
    std::optional<AppDataLocations> appDataLocations;
    NodeIDSet all;  // every id of the run, when it has duplicate selections (for their check)
    // For each id, the ids of the run on its parent chain or below it.
    std::map<int64_t, NodeIDSet> overlapping;
    ExplorerServices::PreflightEachFunction preflightEach;
    ProjectReviewEngine::ValidateProposal validateProject;
    AppDataReviewEngine appDataEngine;
};

// What the legs of one run carry from one to the next; one leg runs at a
// time, so no lock is needed.
struct CleanupLegState {
    // A batch shares one in-use walk (tens of milliseconds): the first holds
    // a short run whole, and each next one is four times as large while one
    // takes under half a second, so that a walk serves up to about a second
    // of checks; one that took over two seconds halves the next.
    static constexpr size_t kFirstBatch = 128;
    static constexpr size_t kLargestBatch = 4096;
    static size_t nextBatch(size_t size, double seconds);

    std::optional<AppLeftoverReviewResult> appDataResult;  // the run's one re-analysis
    std::optional<std::string> appDataError;               // or its failure, kept for the run
    size_t batchSize = kFirstBatch;
};

// Counts the changes the interface thread saw that may stop the run (the
// staging set, the scan, the exclusions, the agents' permissions). A leg
// stops before the next item once the count moved since the leg began.
struct CleanupGate {
    std::atomic<std::uint64_t> changes{0};
    void changed() { changes.fetch_add(1, std::memory_order_acq_rel); }
    std::uint64_t now() const { return changes.load(std::memory_order_acquire); }
};

struct CleanupLegInput {
    size_t from = 0;  // the first item, by position in the plan
    std::vector<std::string> excludedFolders;  // the owner's, as the leg began
    std::shared_ptr<const CleanupGate> gate;
    std::uint64_t seen = 0;  // the gate's count as the leg began
    diskcore::CancellationToken token;
};

struct CleanupItemResult {
    int64_t id = 0;
    CleanupOutcome outcome;
    std::optional<std::string> trashedURL;
};

// Finished items in run order, and the position of the last item whose
// first checks passed (the one the status line names).
struct CleanupChunk {
    std::vector<CleanupItemResult> items;
    std::optional<size_t> working;
};

struct CleanupLegEnd {
    enum class How { complete, stopped, cancelled };
    How how = How::complete;
    size_t position = 0;  // the first item not finished
};

using CleanupDelivery = std::function<void(CleanupChunk)>;

// A batch preflight that runs `preflight` once per item (each with its own
// in-use walk), for services that have no batch preflight.
ExplorerServices::PreflightEachFunction preflightOneByOne(ExplorerServices::PreflightFunction preflight);

// Checks and removes the plan's items from `input.from` on, in order, on the
// calling worker. Each item gets every check of the run in the run's order:
// overlaps, kept duplicates, project evidence, App Data, then its preflight
// (a batch of items shares one in-use walk, taken after the earlier checks
// of all of them), and right before its removal the stop check (the gate and
// the token), kept duplicates again, the exclusions, the permanent-deletion
// gate, the safety check against the scanned node and the full identity.
// Hands the finished items to `deliver` at most about once a frame and
// before it returns. Never throws.
CleanupLegEnd runCleanupLeg(const CleanupPlan& plan, CleanupLegState& state, const CleanupLegInput& input,
                            const CleanupDelivery& deliver);

}  // namespace zizarer
