// SPDX-License-Identifier: MIT
// Exclusive allocation per node, from the scan's allocation details.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// What removing one node would free, as far as the scan can tell.
struct StorageAllocationSummary {
    // Allocated bytes that belong to the node alone; absent when they cannot
    // be told (no details recorded, a detailed file without a private size
    // below, or an incomplete or unreadable node).
    std::optional<int64_t> exclusiveBytes;
    // Detailed files at or below the node that may share storage.
    int64_t sharedFiles = 0;
    // The node's scan is incomplete or its contents were unreadable.
    bool isIncomplete = false;

    friend bool operator==(const StorageAllocationSummary&,
                           const StorageAllocationSummary&) = default;
};

// The scan's allocation details folded once into per-node adjustments, so a
// summary is one lookup. Immutable after construction: summaries may be asked
// from any thread. Valid only for nodes of the scan it was built from.
class StorageAllocationIndex {
public:
    struct Adjustment {
        int64_t attributed = 0;  // tree allocation of the detailed files below
        int64_t exclusive = 0;   // private bytes of detailed single-link files below
        int64_t sharedFiles = 0;
        bool unknown = false;    // some detailed file below has no private size

        friend bool operator==(const Adjustment&, const Adjustment&) = default;
    };

    // An index of no scan: every summary has no exclusive bytes.
    StorageAllocationIndex() = default;

    // Builds the index of `scan`. Calls `check` before details 0, 256, 512,
    // ...; what it throws propagates and no index results. Details whose node
    // id lies outside the scan are skipped; walks up the tree stop at a
    // parent id that is not smaller than the node's. Runs on the caller's
    // thread.
    explicit StorageAllocationIndex(const ScanResult& scan, const CancellationCheck& check = {});

    // The summary of `node` (a node of the same scan). Never fails. A file
    // with several names counts, once, for the lowest folder that holds all
    // of them and for the folders above it; where a name lies outside the
    // scan it counts nowhere.
    StorageAllocationSummary summary(const DiskNode& node) const;

    // What removing the nodes `ids` of `scan` (the scan of the index)
    // together frees: the exclusive bytes of each node not inside another
    // one, plus each file with several names that all lie inside the nodes
    // but not all inside one of them. Absent when one of those nodes has no
    // exclusive bytes. Ids outside the scan are left out. Costs the depth of
    // each id plus, with two or more outermost nodes, the names of the
    // multiply linked files.
    std::optional<int64_t> selectionExclusiveBytes(const ScanResult& scan,
                                                   const std::vector<int64_t>& ids) const;

    // True when the scan had a list of allocation details (even empty).
    bool isRecorded() const { return m_recorded; }
    // The adjustment of node `id` (zeros when none).
    Adjustment adjustment(int64_t id) const;
    // The number of nodes with an adjustment.
    size_t adjustedNodeCount() const { return m_adjustments.size(); }

private:
    // A file with several names, all of them in the scan.
    struct LinkedFile {
        int64_t holder = 0;        // the lowest node holding every name
        int64_t bytes = 0;         // what its removal frees
        size_t firstName = 0;      // its names in m_linkedNames
        size_t nameCount = 0;
    };

    std::unordered_map<int64_t, Adjustment> m_adjustments;
    std::vector<LinkedFile> m_linkedFiles;
    std::vector<int64_t> m_linkedNames;
    bool m_recorded = false;
};

}  // namespace diskcore
