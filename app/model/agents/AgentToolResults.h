// SPDX-License-Identifier: MIT
// The results of the agent tools that read a scan, the saved history or the
// drives, built from values the caller copied or shares. No state, no Qt
// objects: every function runs on a worker thread as well as on the
// interface thread, several at once, as long as the inputs are not changed
// meanwhile (a shared scan never is).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "agentbridge/json/AgentJSON.h"
#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/history/SavedScanSnapshot.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/volumes/DriveCapacity.h"

namespace zizarer::AgentToolResults {

using agentbridge::AgentJSON;

// "2025-03-04T05:06:07Z": UTC, whole seconds (rounded down).
std::string iso8601(double unixSeconds);

// A node as the listing tools show it: nodeID, path, directory,
// logicalBytes, attributedBytes, modified.
AgentJSON nodeItem(const diskcore::ScanResult& scan, int64_t id);

// One of the five scan query tools (summary, folder listing, search,
// cleanup suggestions, developer artefacts) by `name`. `limit` is 1...200,
// `offset` at least 0. Throws the bridge's failure for a bad folder id and
// for any other name; checks `cancel` every 65,536 nodes of a search.
AgentJSON scanQuery(const std::string& name, const AgentJSON& arguments, const diskcore::ScanResult& scan,
                    const std::set<int64_t>& quickWins, const std::set<int64_t>& developerRoots, int64_t limit,
                    int64_t offset, const diskcore::CancellationToken& cancel = {});

// The duplicate tool's "groups": each group with its ids and the members that
// lie in `scan` (none without a scan). The caller cuts the list to its limit.
AgentJSON duplicateGroups(const std::vector<diskcore::DuplicateGroup>& groups, const diskcore::ScanResult* scan);

// One saved scan as the history tool lists it: id, root, savedAt,
// allocatedBytes (of its root, 0 without nodes), nodes, skipped.
AgentJSON savedScanEntry(const diskcore::SavedScanSnapshot& snapshot);

// The changes between two saved scans of one root: the per-file comparison
// of their indexes in the history folder `directory`, or, when that fails
// for any reason, the differences of the two summary records by full path
// (largest change first). `query` filters by path, case-insensitively;
// `limit` cuts the list. Reads only the history folder, through `layer`.
// Checks `cancel` before each 64 KiB of an index and every 4,096 entries
// otherwise, and then throws CancelledError (never the summary fallback).
AgentJSON changes(const diskcore::SavedScanSnapshot& before, const diskcore::SavedScanSnapshot& after,
                  const std::string& directory, const std::string& query, int64_t limit,
                  const diskcore::CancellationToken& cancel = {},
                  diskcore::FileLayer& layer = diskcore::FileLayer::system());

// The status tool's "drives": id, name, freeBytes, capacityBytes per drive.
AgentJSON drives(const std::vector<diskcore::DriveCapacity>& capacities);

}  // namespace zizarer::AgentToolResults
