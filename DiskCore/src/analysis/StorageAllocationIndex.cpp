// SPDX-License-Identifier: MIT
#include "diskcore/analysis/StorageAllocationIndex.h"

#include <algorithm>

#include "diskcore/foundation/Saturating.h"

namespace diskcore {

StorageAllocationIndex::StorageAllocationIndex(const ScanResult& scan,
                                               const CancellationCheck& check)
    : m_recorded(scan.fileAllocationDetails.has_value()) {
    const auto& details = scan.allocationDetails();
    const int64_t count = static_cast<int64_t>(scan.nodes.size());
    for (size_t i = 0; i < details.size(); ++i) {
        if ((i & 255) == 0) {
            poll(check);
        }
        const FileAllocationDetail& detail = details[i];
        if (detail.nodeID < 0 || detail.nodeID >= count) {
            continue;
        }
        const DiskNode& file = scan.nodes[static_cast<size_t>(detail.nodeID)];
        std::optional<int64_t> contribution;
        if (detail.privateBytes && detail.linkCount <= 1 && *detail.privateBytes >= 0 &&
            detail.reportedBytes >= 0) {
            contribution = std::min(*detail.privateBytes, detail.reportedBytes);
        }
        int64_t current = detail.nodeID;
        while (current >= 0 && current < count) {
            Adjustment& adjustment = m_adjustments[current];
            if (file.allocatedBytes >= 0) {
                adjustment.attributed = saturatingAdd(adjustment.attributed, file.allocatedBytes);
            }
            if (contribution) {
                adjustment.exclusive = saturatingAdd(adjustment.exclusive, *contribution);
            }
            adjustment.unknown = adjustment.unknown || !detail.privateBytes;
            adjustment.sharedFiles += detail.sharesStorage ? 1 : 0;
            const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
            if (!node.hasParent() || node.parentId >= current) {
                break;
            }
            current = node.parentId;
        }
    }
}

StorageAllocationIndex::Adjustment StorageAllocationIndex::adjustment(int64_t id) const {
    auto found = m_adjustments.find(id);
    return found == m_adjustments.end() ? Adjustment{} : found->second;
}

StorageAllocationSummary StorageAllocationIndex::summary(const DiskNode& node) const {
    const Adjustment adjust = adjustment(node.id);
    StorageAllocationSummary out;
    out.sharedFiles = adjust.sharedFiles;
    if (node.scanIncomplete()) {
        out.isIncomplete = true;
        return out;
    }
    out.isIncomplete = node.contentsUnreadable();
    if (out.isIncomplete || !m_recorded || adjust.unknown) {
        return out;
    }
    // attributed is never negative, so the difference cannot overflow.
    const int64_t base =
        node.allocatedBytes > adjust.attributed ? node.allocatedBytes - adjust.attributed : 0;
    out.exclusiveBytes = saturatingAdd(base, adjust.exclusive);
    return out;
}

}  // namespace diskcore
