// SPDX-License-Identifier: MIT
// The grouping step shared by the groups and the history: which processes
// fall under which group id, without copying them.
#pragma once

#include <string>
#include <vector>

#include "diskcore/monitoring/RuntimeProcessGroups.h"

namespace diskcore::RuntimeProcessGroups {

struct ProcessBucket {
    std::string id;
    std::string name;
    const RuntimeProcess* representative = nullptr;
    std::vector<const RuntimeProcess*> members;  // in list order
};

// The buckets of `processes` (which must outlive them), in ascending id order
// when `sorted`, else in no particular order.
std::vector<ProcessBucket> groupBuckets(const std::vector<RuntimeProcess>& processes,
                                        RuntimeProcessGrouping grouping, bool sorted = true);

// The sums of the members' figures; a figure is absent when any member lacks
// it (or its CPU is not finite and non-negative) or the sum overflows.
RuntimeProcessMetrics aggregate(const std::vector<const RuntimeProcess*>& members);

}  // namespace diskcore::RuntimeProcessGroups
