// SPDX-License-Identifier: MIT
// The subtree records the preflight compares between a scan and a rescan.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::preflight {

struct Record {
    bool isDirectory = false;
    bool isSymlink = false;
    int64_t logicalBytes = 0;
    Date modified{};
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Relative path ("" for the subtree's root, names joined by "/") and record,
// sorted by path.
using Records = std::vector<std::pair<std::string, Record>>;

// The records of the subtree at `rootID`, walked with an explicit stack.
// Throws CleanupPreflightError invalidNodeID for an id outside the scan and
// changedRecord for a relative path met twice; CancelledError per node.
Records records(const ScanResult& scan, int64_t rootID, const CancellationToken& cancel);

// Throws missingRecord with the first path of `before` missing from
// `after`, else changedRecord with the first path of `after` missing from
// `before`, else changedRecord with the first path whose records differ in
// kind, link flag, modification time, device, inode or (for a file) size.
void compare(const Records& before, const Records& after);

}  // namespace diskcore::preflight
