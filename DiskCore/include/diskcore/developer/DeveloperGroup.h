// SPDX-License-Identifier: MIT
// One category's result of classifying a scan.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "diskcore/developer/DeveloperCategory.h"

namespace diskcore {

// The files of one scan attributed to one developer category. `rootIDs` are
// node ids of the roots under which the files were gathered, largest
// `rootAllocatedBytes` first, equal sizes by ascending id; the keys of
// `rootAllocatedBytes` are exactly the members of `rootIDs`. Sums saturate at
// the 64-bit signed limits. A category without files has zero sums and no
// roots. A plain value; copies are independent.
struct DeveloperGroup {
    DeveloperCategory category = DeveloperCategory::claudeSessions;
    int64_t allocatedBytes = 0;
    int64_t logicalBytes = 0;
    int64_t fileCount = 0;
    std::vector<int64_t> rootIDs;
    std::unordered_map<int64_t, int64_t> rootAllocatedBytes;

    friend bool operator==(const DeveloperGroup&, const DeveloperGroup&) = default;
};

}  // namespace diskcore
