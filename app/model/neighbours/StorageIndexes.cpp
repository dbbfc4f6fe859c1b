// SPDX-License-Identifier: MIT
#include "model/neighbours/StorageIndexes.h"

#include "diskcore/foundation/Saturating.h"

namespace zizarer {

// Derives per-node figures from a finished scan, using node ids as positions in the scan's node
// list. One index totals file entries and marks developer subtrees' roots with a storage kind. The
// other carries each file's allocation details up through its ancestors, so a later summary needs
// one lookup instead of a walk. Both rely on parents having smaller ids than their children.
StorageMapIndex::StorageMapIndex(const diskcore::ScanResult& scan, const std::vector<DeveloperGroup>& groups,
                                 const CancellationCheck& check) {
    size_t count = scan.nodes.size();
    kinds.assign(count, StorageKind::generic);
    fileCounts.assign(count, 0);
    // Parents have smaller ids than their children: one backward pass sums
    // the file entries upwards.
    for (size_t i = count; i-- > 0;) {
        if (check && i % 256 == 0) {
            check();
        }
        const auto& node = scan.nodes[i];
        if (!node.isDirectory) {
            fileCounts[i] += 1;
        }
        // By the time node i is reached, its children have already added their counts. For a file
        // 3 in folder 1 under root 0, the count passes from 3 to 1 and then to 0. A parent id that
        // is not smaller is skipped, since that entry was already visited.
        if (node.hasParent() && node.parentId >= 0 && static_cast<size_t>(node.parentId) < i) {
            fileCounts[static_cast<size_t>(node.parentId)] += fileCounts[i];
        }
    }
    for (const auto& group : groups) {
        StorageKind kind = StorageKind::generic;
        switch (group.category) {
            case DeveloperCategory::claudeSessions:
            case DeveloperCategory::codexSessions:
            case DeveloperCategory::aiCaches: kind = StorageKind::agents; break;
            case DeveloperCategory::nodeModules:
            case DeveloperCategory::installedModules:
            case DeveloperCategory::pythonEnvironments: kind = StorageKind::packages; break;
            case DeveloperCategory::packageCaches: kind = StorageKind::caches; break;
            // Other categories stay generic, but their roots still become review candidates below.
            default: break;
        }
        for (int64_t root : group.rootIDs) {
            if (root >= 0 && static_cast<size_t>(root) < count) {
                // When several groups name the same root, the last group decides its kind.
                kinds[static_cast<size_t>(root)] = kind;
                reviewCandidates.insert(root);
            }
        }
    }
}

StorageAllocationIndex::StorageAllocationIndex(const diskcore::ScanResult& scan, const CancellationCheck& check) {
    if (!scan.fileAllocationDetails) {
        return;
    }
    m_recorded = true;
    const auto& details = *scan.fileAllocationDetails;
    for (size_t i = 0; i < details.size(); ++i) {
        if (check && i % 256 == 0) {
            check();
        }
        const auto& detail = details[i];
        if (detail.nodeID < 0 || static_cast<size_t>(detail.nodeID) >= scan.nodes.size()) {
            continue;
        }
        int64_t id = detail.nodeID;
        int64_t allocated = scan.nodes[static_cast<size_t>(id)].allocatedBytes;
        // Adds this file's figures to its own node and then to each ancestor, ending at the root.
        while (true) {
            auto& adjustment = m_adjustments[id];
            diskcore::saturatingAddInPlace(adjustment.attributed, allocated);
            if (detail.privateBytes) {
                diskcore::saturatingAddInPlace(adjustment.exclusive, *detail.privateBytes);
            } else {
                // One file of unknown private size marks its whole ancestor chain, and summary()
                // then gives no exclusive size for those nodes.
                adjustment.unknown = true;
            }
            if (detail.sharesStorage || detail.linkCount > 1) {
                adjustment.sharedFiles += 1;
            }
            const auto& node = scan.nodes[static_cast<size_t>(id)];
            // Ids must strictly fall on the way up, so malformed parent links cannot make this
            // loop endless.
            if (!node.hasParent() || node.parentId >= id) {
                break;
            }
            id = node.parentId;
        }
    }
}

StorageAllocationSummary StorageAllocationIndex::summary(const diskcore::DiskNode& node) const {
    StorageAllocationSummary out;
    auto it = m_adjustments.find(node.id);
    if (it != m_adjustments.end()) {
        out.sharedFiles = it->second.sharedFiles;
    }
    out.isIncomplete = node.scanIncomplete() || node.contentsUnreadable();
    if (out.isIncomplete || !m_recorded || (it != m_adjustments.end() && it->second.unknown)) {
        return out;
    }
    // No detail was recorded at or below this node, so its whole allocation counts as exclusive.
    if (it == m_adjustments.end()) {
        out.exclusiveBytes = node.allocatedBytes;
    } else {
        // Replaces the detailed files' allocated bytes with their private bytes. With 100
        // allocated, 40 attributed and 10 exclusive, the result is 70.
        out.exclusiveBytes =
            diskcore::saturatingAdd(node.allocatedBytes - it->second.attributed, it->second.exclusive);
    }
    return out;
}

}  // namespace zizarer
