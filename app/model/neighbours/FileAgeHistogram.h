// SPDX-License-Identifier: MIT
// Stand-in for the storage map's file-age histogram: file bytes below a
// folder bucketed by modification month, quarter or year. The storage map
// subsystem replaces this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/scan/ScanResult.h"
#include "model/FileAgeGranularity.h"
#include "model/DeveloperEngine.h"

namespace zizarer {

struct FileAgeHistogram {
    struct Bucket {
        int64_t age = 0;  // whole months, quarters or years before `now`
        int64_t bytes = 0;
        int64_t files = 0;
        friend bool operator==(const Bucket&, const Bucket&) = default;
    };

    FileAgeGranularity granularity = FileAgeGranularity::monthly;
    diskcore::Date now;
    bool allocated = true;
    std::vector<Bucket> buckets;  // ascending age
    int64_t totalBytes = 0;
    int64_t totalFiles = 0;
    int64_t datedBytes = 0;

    // Files below `focus` whose names contain `search` (case-insensitive).
    // Throws EngineError("FileAgeHistogram", 1, …) for a focus outside the
    // scan, and what `check` throws (polled every 256 nodes).
    static FileAgeHistogram calculate(const diskcore::ScanResult& scan, int64_t focus,
                                      FileAgeGranularity granularity, bool allocated, const std::string& search,
                                      diskcore::Date now, const CancellationCheck& check);

    friend bool operator==(const FileAgeHistogram&, const FileAgeHistogram&) = default;
};

}  // namespace zizarer
