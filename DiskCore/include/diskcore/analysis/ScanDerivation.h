// SPDX-License-Identifier: MIT
// Everything the application derives from a finished scan, in one call.
#pragma once

#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/analysis/StorageMapIndex.h"
#include "diskcore/developer/DeveloperGroup.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The derived indexes of one scan and what each took (monotonic seconds).
struct DerivedScan {
    struct Timings {
        double names = 0;           // lower-casing every name once
        double allocation = 0;      // the allocation index
        double classification = 0; // the developer groups
        double report = 0;          // the developer report
        double storageMap = 0;      // the storage kinds of the map
        double total = 0;
    };

    StorageAllocationIndex allocation;
    std::vector<DeveloperGroup> developerGroups;
    DeveloperReport developerReport;
    StorageMapIndex storageMap;
    Timings timings;
};

// Builds the allocation index, the developer groups (with `now` as the
// reference date), the developer report and the storage map index of `scan`,
// lower-casing every name once for all of them. `check` is polled as each
// step states (every 256 nodes, details or roots); what it throws propagates
// and nothing results. Runs on the caller's thread (a background job); the
// scan must stay alive for the call only.
DerivedScan deriveAll(const ScanResult& scan, Date now, const CancellationCheck& check = {});

}  // namespace diskcore
