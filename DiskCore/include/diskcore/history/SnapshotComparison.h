// SPDX-License-Identifier: MIT
// Top-level size changes between two scans.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// One direct child of the scan root whose allocated size changed.
struct SnapshotDelta {
    std::string id;  // equal to name
    std::string name;
    int64_t before = 0;  // 0 when the earlier scan has no child of that name
    int64_t after = 0;   // 0 when the later scan has none

    int64_t change() const { return after - before; }
    friend bool operator==(const SnapshotDelta&, const SnapshotDelta&) = default;
};

// The coarse comparison that works on any two scans, compact saved ones
// included. Pure; any thread.
class SnapshotComparison {
public:
    // The direct children of each root (the first node without a parent, or
    // node 0), matched by name under canonical equivalence, whose allocated
    // bytes differ, in ascending Unicode scalar order of their NFC names.
    // Two children of one root with equivalent names count once, with their
    // sizes added (saturating). Never throws.
    static std::vector<SnapshotDelta> compare(const ScanResult& before, const ScanResult& after);
};

}  // namespace diskcore
