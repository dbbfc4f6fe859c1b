// SPDX-License-Identifier: MIT
// Sorting the files of a scan into the developer storage categories.
#pragma once

#include <cstdint>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/analysis/ScanNameIndex.h"
#include "diskcore/developer/DeveloperGroup.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The developer storage classification. It decides from names and positions
// in the scan tree, the recorded sizes and dates, and the recognised tool data
// folders; it opens no file. Stateless: any thread may call it, several at
// once, on scans they keep alive for the call.
class DeveloperInsights {
public:
    DeveloperInsights() = delete;

    // A file in a "downloads" folder is an old download from this many whole
    // calendar days after its modification on ...
    static constexpr int oldDownloadDays = 90;
    // ... when its logical size is at least this.
    static constexpr int64_t oldDownloadMinimumBytes = 16'777'216;

    // Classifies every file of `scan` (a node that is neither a folder nor a
    // symbolic link) into at most one category and one root of it. Returns
    // the fifteen groups in declaration order, empty ones included (callers
    // filter). `now` is the reference date for old downloads (whole calendar
    // days in the local time zone). `check` is called before nodes 0, 256,
    // 512, ... of each of the two passes over the nodes; what it throws
    // propagates unchanged and no groups are returned. Ids that point outside
    // the node list, odd names and broken parent links are tolerated (a node
    // whose parent is not seen before it is treated as a child of the scanned
    // folder). Throws EngineError ("DeveloperInsights", 1) only for a scan of
    // more than 2^31 - 1 nodes, which no scan held in memory reaches.
    static std::vector<DeveloperGroup> analyze(const ScanResult& scan, Date now,
                                               const CancellationCheck& check);

    // The same, reusing the lower-cased names of `names` (built from this
    // scan; when its size differs from the node count it is ignored and the
    // names are lower-cased here).
    static std::vector<DeveloperGroup> analyze(const ScanResult& scan, const ScanNameIndex& names,
                                               Date now, const CancellationCheck& check);

    // The same with now = the current date and no cancellation; never throws.
    static std::vector<DeveloperGroup> analyze(const ScanResult& scan);
};

}  // namespace diskcore
