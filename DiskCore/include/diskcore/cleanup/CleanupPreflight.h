// SPDX-License-Identifier: MIT
// The final gate between a set of staged scan nodes and their removal.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/CleanupIncompleteReview.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::CleanupPreflight {

// Validates the staged `ids` of `scan` (in staging order) and returns
// normally when the caller may proceed; removes, moves and writes nothing.
// In this order, the first failure thrown:
//  1. nothing at all for an empty list;
//  2. ids: CleanupPreflightError invalidNodeID, overlappingNodes(id, id)
//     for a repeated id, rootNode for the scan root;
//  3. tool rules per item: ToolStorage::validateCleanup's error, and
//     DiskAnalysisError::unsafePath "Use <command> in Vorodozev Orivuver →
//     Package-manager cleanup. …" where a native cleaner is required;
//  4. overlapping items (whole components): overlappingNodes(earlier, later);
//  5. excluded items or items holding an excluded folder: excludedFolder;
//  6. the first CleanupSafety pass (ids in `regenerableIDs` that are still
//     regenerable folders are checked as such);
//  7. a fresh scan of every staged folder (not of confirmed regenerable
//     "node_modules" folders): tool folders, credential stores
//     (protectedplaces::hasCredentialStore) and Chrome signing-copy stores
//     found inside are refused, the tree must equal the scanned one
//     (missingRecord / changedRecord with the first relative path in byte
//     order; regenerable folders skip this comparison), and a rescan that
//     skipped something passes only when its review can be acknowledged and
//     equals the one in `acknowledgedIncomplete` for that id (else
//     incompleteRescan carrying the review);
//  8. CleanupActiveUse over the items and the tool data found by the
//     rescans;
//  9. the CleanupSafety pass once more, for every item (the exempt
//     dependency folders too).
// Throws CancelledError when `cancel` is set: polled at the start, before
// each rescan (which it also cancels), at every node of the tree
// comparison and before each item of the last pass. Blocks for the rescans;
// run it in a background job. No state; concurrent calls do not interfere.
void validate(
    const std::vector<int64_t>& ids, const ScanResult& scan,
    const std::map<int64_t, CleanupIncompleteReview>& acknowledgedIncomplete,
    const std::vector<std::string>& excludedFolders, const std::set<int64_t>& regenerableIDs,
    std::string_view home, const CancellationToken& cancel,
    const CleanupActiveUse::Sources& activeUseSources = CleanupActiveUse::systemSources());

// Validates each of `ids` on its own, as validate({id}, …) would, and returns
// the failure of each (null where the item passed), by position. The items
// share one walk of the process table for their in-use checks (step 8),
// taken after steps 1 to 7 of every item, so that what used an item when its
// checks began is seen; each item's last safety pass follows its own in-use
// check. A shared snapshot in `activeUseSources` is not used. Throws only
// CancelledError, which ends the whole call.
std::vector<std::exception_ptr> validateEach(
    const std::vector<int64_t>& ids, const ScanResult& scan,
    const std::map<int64_t, CleanupIncompleteReview>& acknowledgedIncomplete,
    const std::vector<std::string>& excludedFolders, const std::set<int64_t>& regenerableIDs,
    std::string_view home, const CancellationToken& cancel,
    const CleanupActiveUse::Sources& activeUseSources = CleanupActiveUse::systemSources());

}  // namespace diskcore::CleanupPreflight
