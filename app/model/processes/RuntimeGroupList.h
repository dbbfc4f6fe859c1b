// SPDX-License-Identifier: MIT
// The rows of the process list: one sample's processes grouped, filtered by
// the search text and ordered; and the CPU heat map's rows picked from them.
// Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "model/processes/RuntimeChoices.h"

namespace zizarer {

// One row of the CPU heat map: the group and its CPU in every history
// frame, oldest first (absent where it was not sampled).
struct RuntimeHeatRow {
    diskcore::RuntimeProcessGroup group;
    std::vector<std::optional<double>> cpu;
};

// The memory map's tiles: the groups with the most resident memory, and
// what the rest hold together.
struct RuntimeMemoryTiles {
    std::vector<diskcore::RuntimeProcessGroup> groups;  // largest first
    double otherBytes = 0;
};

namespace RuntimeGroupList {

// The groups of `processes` under `grouping`, kept by `search` and sorted
// by `sort`:
// - the search is trimmed; an empty one keeps every group, else a group is
//   kept when its name, or a member's name, PID (decimal text, plain
//   substring) or executable path contains it, case-insensitively;
// - CPU: highest first, unmeasured after every measured one; memory:
//   largest first, unmeasured after every measured one (0 bytes included);
//   name: natural order (digits by value, case-insensitive); PID: lowest
//   first. Ties go to the lower PID of the representative.
std::vector<diskcore::RuntimeProcessGroup> make(const std::vector<diskcore::RuntimeProcess>& processes,
                                                diskcore::RuntimeProcessGrouping grouping,
                                                const std::string& search, RuntimeSort sort);

// Whether `group` passes the trimmed, non-empty `query`.
bool matches(const diskcore::RuntimeProcessGroup& group, const std::string& query);

// Sorts `groups` in place (stable).
void sort(std::vector<diskcore::RuntimeProcessGroup>& groups, RuntimeSort sort);

// The heat map's rows: the `limit` groups of `groups` with the highest CPU
// peak in `history` on `scale` (a group never measured peaks at 0), ties to
// the lower PID of the representative; highest first.
std::vector<RuntimeHeatRow> heatRows(const std::vector<diskcore::RuntimeProcessGroup>& groups,
                                     const diskcore::RuntimeProcessHistory& history, diskcore::RuntimeCPUScale scale,
                                     size_t limit);

// The memory map's tiles of `groups`: those with a measured, non-zero
// resident figure, largest first (ties keep the list's order); the first
// `named` of them, and the sum of the others.
RuntimeMemoryTiles memoryTiles(const std::vector<diskcore::RuntimeProcessGroup>& groups, size_t named);

}  // namespace RuntimeGroupList

}  // namespace zizarer
