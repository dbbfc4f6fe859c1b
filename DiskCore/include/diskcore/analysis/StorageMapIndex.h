// SPDX-License-Identifier: MIT
// Per-node storage kind, file-entry count and cleanup-review candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/analysis/ScanNameIndex.h"
#include "diskcore/analysis/StorageKind.h"
#include "diskcore/developer/DeveloperGroup.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// What the storage map draws for one scan, indexed by node id. A node inside
// a classified developer subtree takes its category's kind; any other node
// its metadata kind. Immutable after construction; reading is safe from any
// thread.
class StorageMapIndex {
public:
    // The index of an empty scan.
    StorageMapIndex() = default;

    // Builds the index of `scan` from its developer `groups`; when `groups` is
    // absent the classification runs first (with the current date and the
    // same check). Calls `check` before nodes 0, 256, 512, ... of each pass;
    // what it (or the classification) throws propagates and no index
    // results. Group roots, parents and children outside the node list are
    // ignored. Runs on the caller's thread.
    StorageMapIndex(const ScanResult& scan, const std::optional<std::vector<DeveloperGroup>>& groups,
                    const CancellationCheck& check = {});

    // The same from given groups, reusing the lower-cased names of `names`
    // (ignored when its size differs from the node count).
    StorageMapIndex(const ScanResult& scan, const ScanNameIndex& names,
                    const std::vector<DeveloperGroup>& groups, const CancellationCheck& check = {});

    // One kind per node; `generic` where nothing applied.
    const std::vector<StorageKind>& kinds() const { return m_kinds; }
    // Per node, the non-folder nodes in its subtree (a file or link counts
    // itself); saturating.
    const std::vector<int64_t>& fileCounts() const { return m_fileCounts; }
    // Topmost nodes of package cache, dependency, installed module, build
    // output and AI cache subtrees, ascending.
    const std::vector<int64_t>& reviewCandidates() const { return m_reviewCandidates; }
    bool isReviewCandidate(int64_t id) const;

private:
    void build(const ScanResult& scan, const NameInfo* names,
               const std::vector<DeveloperGroup>& groups, const CancellationCheck& check);

    std::vector<StorageKind> m_kinds;
    std::vector<int64_t> m_fileCounts;
    std::vector<int64_t> m_reviewCandidates;
};

}  // namespace diskcore
