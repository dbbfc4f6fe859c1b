// SPDX-License-Identifier: MIT
// The start-up disk's used space beside what a whole-disk scan attributed to
// files, with texts that explain the gap without calling it a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diskcore/apfs/StartupAPFSAccounting.h"
#include "diskcore/scan/ScanResult.h"
#include "model/StartupCapacity.h"

namespace zizarer {

struct ScanStorageAccounting {
    StartupCapacity capacity;
    int64_t scanned = 0;
    std::optional<diskcore::StartupAPFSAccounting> apfs;
    // The display name of the scanned volume's file system; empty when
    // unknown. The texts name it where blocks can be shared.
    std::string fileSystem;

    // None unless the scan's root is "/" or "/System/Volumes/Data", it has
    // nodes and its root's allocated bytes are not negative. The APFS
    // accounting counts only for the Data root; a valid one (total ≥ 1,
    // 0 ≤ available ≤ total) supplies the capacity, else `capacity` must.
    // Pure; any thread.
    static std::optional<ScanStorageAccounting> make(const diskcore::ScanResult& scan,
                                                     std::optional<StartupCapacity> capacity,
                                                     std::optional<diskcore::StartupAPFSAccounting> apfs);

    // "<used> used of <total> startup storage · <available> available".
    std::string summary() const;
    // The dated measured lines of the APFS accounting; none without one.
    std::optional<std::string> measuredBreakdown() const;
    // The long explanation of why the figures cannot be reconciled.
    std::string explanation() const;

    friend bool operator==(const ScanStorageAccounting&, const ScanStorageAccounting&) = default;
};

// Whether files on `fileSystem` (a display name) can share extents through
// clones or snapshots: btrfs, XFS, bcachefs, ZFS, OCFS2. Pure.
bool canShareExtents(const std::string& fileSystem);

// How the texts speak of storage that files share: "shared <file system>
// extents" on a file system that can share them ("shared btrfs extents"),
// else "shared blocks". Pure.
std::string sharedStorage(const std::string& fileSystem);

// The account of what a scan skipped: the count, a bounded sample of reasons
// and places, and how to widen coverage. Pure; any thread.
std::string coverageExplanation(const diskcore::ScanResult& scan);

}  // namespace zizarer
