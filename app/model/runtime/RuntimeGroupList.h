// SPDX-License-Identifier: MIT
// The rows of the process list: one sample's processes grouped, filtered by
// the search text and ordered. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "model/runtime/RuntimeChoices.h"

namespace zizarer {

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

}  // namespace RuntimeGroupList

}  // namespace zizarer
