// SPDX-License-Identifier: MIT
// File-by-file differences between two saved scans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"

namespace diskcore {

// One file (or symbolic link) of a per-file index. Equal when all five
// fields are equal (the date to the exact double).
struct ScanFileEntry {
    std::string path;  // relative to the scan root, "/"-separated
    int64_t logicalBytes = 0;
    int64_t allocatedBytes = 0;
    Date modified;
    bool isSymlink = false;

    friend bool operator==(const ScanFileEntry&, const ScanFileEntry&) = default;
};

// One changed file between an earlier and a later scan, identified by path.
struct ScanFileChange {
    enum class Kind { added, removed, modified };

    std::string path;
    Kind kind = Kind::added;
    std::optional<ScanFileEntry> before;
    std::optional<ScanFileEntry> after;

    const std::string& id() const { return path; }
    // after − before (an absent side counts 0); exact, since sizes are >= 0.
    int64_t logicalDelta() const;
    int64_t allocatedDelta() const;

    static std::string_view text(Kind kind);
};

// The result of a comparison: a bounded, sorted list and exact totals.
struct ScanFileDiff {
    std::vector<ScanFileChange> changes;
    int64_t changeCount = 0;
    bool truncated = false;
    bool partialCoverage = false;
    // Sums over every change found, matched by the search or not; they stop
    // at the 64-bit bounds instead of wrapping.
    int64_t logicalDelta = 0;
    int64_t allocatedDelta = 0;
};

}  // namespace diskcore
