// SPDX-License-Identifier: MIT
#include "diskcore/analysis/ScanDerivation.h"

#include "diskcore/analysis/ScanNameIndex.h"
#include "diskcore/developer/DeveloperInsights.h"

namespace diskcore {

// Runs the derivations of one scan in sequence and times each of them. The name index is built
// first because the group analysis, the report and the storage map all read it. The developer
// groups come next before the report and the map, which take them as input.
DerivedScan deriveAll(const ScanResult& scan, Date now, const CancellationCheck& check) {
    DerivedScan out;
    const double start = monotonicSeconds();
    double mark = start;
    // Returns the seconds since the previous call and restarts the interval, so each stage needs
    // one call right after it.
    auto lap = [&mark] {
        const double now = monotonicSeconds();
        const double elapsed = now - mark;
        mark = now;
        return elapsed;
    };
    const ScanNameIndex names(scan, check);
    out.timings.names = lap();
    out.allocation = StorageAllocationIndex(scan, check);
    out.timings.allocation = lap();
    out.developerGroups = DeveloperInsights::analyze(scan, names, now, check);
    out.timings.classification = lap();
    out.developerReport = DeveloperReport::build(scan, names, out.developerGroups, check);
    out.timings.report = lap();
    out.storageMap = StorageMapIndex(scan, names, out.developerGroups, check);
    out.timings.storageMap = lap();
    out.timings.total = monotonicSeconds() - start;
    return out;
}

}  // namespace diskcore
