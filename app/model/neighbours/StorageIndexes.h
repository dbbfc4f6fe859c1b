// SPDX-License-Identifier: MIT
// Stand-in for the scan engine's derived indexes: storage kinds and file
// counts per node, and exclusive allocation per node. The real engine
// replaces this file.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/neighbours/DeveloperAnalysis.h"

namespace zizarer {

enum class StorageKind : uint8_t { code, caches, toolchains, packages, git, media, documents, agents, generic };

// Per node id: the storage kind (the stand-in colours classified developer
// subtrees and leaves every other node generic) and the number of file
// entries at or below it.
struct StorageMapIndex {
    std::vector<StorageKind> kinds;
    std::vector<int64_t> fileCounts;
    std::set<int64_t> reviewCandidates;

    StorageMapIndex() = default;
    // Polls `check` every 256 nodes.
    StorageMapIndex(const diskcore::ScanResult& scan, const std::vector<DeveloperGroup>& groups,
                    const CancellationCheck& check);
};

struct StorageAllocationSummary {
    std::optional<int64_t> exclusiveBytes;
    int64_t sharedFiles = 0;
    bool isIncomplete = false;

    friend bool operator==(const StorageAllocationSummary&, const StorageAllocationSummary&) = default;
};

// The scan's allocation details folded into per-node adjustments.
class StorageAllocationIndex {
public:
    struct Adjustment {
        int64_t attributed = 0;
        int64_t exclusive = 0;
        int64_t sharedFiles = 0;
        bool unknown = false;
    };

    StorageAllocationIndex() = default;
    // Polls `check` every 256 details.
    StorageAllocationIndex(const diskcore::ScanResult& scan, const CancellationCheck& check);

    // Exclusive bytes: allocated − attributed + exclusive; absent for an
    // incomplete or unreadable node, an unknown private size below, or a scan
    // without recorded details. Never fails.
    StorageAllocationSummary summary(const diskcore::DiskNode& node) const;
    bool isRecorded() const { return m_recorded; }

private:
    std::unordered_map<int64_t, Adjustment> m_adjustments;
    bool m_recorded = false;
};

}  // namespace zizarer
