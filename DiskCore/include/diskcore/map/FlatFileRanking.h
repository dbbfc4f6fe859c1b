// SPDX-License-Identifier: MIT
// The files below a folder for the treemap's size layout: the largest few,
// their total weight and their number.
#pragma once

#include <cstdint>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

struct FlatFileRanking {
    std::vector<DiskNode> files;  // largest first, at most the limit
    int64_t total = 0;            // saturating
    int64_t count = 0;

    // Walks below `focus` with an explicit stack (links to folders are one
    // file each and are not followed), ranking by allocated or logical
    // bytes; the total adds one per file with `countEntries`, else the file's
    // non-negative size. Calls `check` before each node taken off the stack.
    // An invalid focus gives an empty result. Pure; any thread.
    static FlatFileRanking collect(const ScanResult& scan, int64_t focus, bool allocated, bool countEntries,
                                   int64_t limit, const CancellationCheck& check);
};

}  // namespace diskcore
