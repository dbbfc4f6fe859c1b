// SPDX-License-Identifier: MIT
#include "model/DuplicateReviewSelection.h"

#include <algorithm>
#include <limits>

#include "diskcore/duplicates/DuplicateRetention.h"

namespace zizarer {

// Tracks which copies of a duplicate group stay, and derives from that the ids to remove and their
// total size. The constructor checks the group against the scan once and copies the allocated
// sizes, so the totals need no scan later; a selection that fails the check stays invalid. Later
// changes all go through setSurvivor, which refuses to release the last kept copy, and the
// removals are the members missing from the survivor set.
DuplicateReviewSelection::DuplicateReviewSelection(const diskcore::DuplicateGroup& group,
                                                   const diskcore::ScanResult& scan)
    : m_memberIDs(group.nodeIDs()), m_survivorIDs(m_memberIDs.begin(), m_memberIDs.end()) {
    bool valid = m_memberIDs.size() >= 2 && m_survivorIDs.size() == m_memberIDs.size();
    for (size_t i = 0; valid && i < m_memberIDs.size(); ++i) {
        const int64_t id = m_memberIDs[i];
        if (id < 0 || static_cast<size_t>(id) >= scan.nodes.size()) {
            valid = false;
            break;
        }
        const diskcore::DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        valid = node.id == id && node.hasParent() && !node.isDirectory && !node.isSymlink && node.allocatedBytes >= 0;
    }
    m_isValid = valid;
    if (valid) {
        for (int64_t id : m_memberIDs) {
            m_allocations[id] = scan.nodes[static_cast<size_t>(id)].allocatedBytes;
        }
    }
}

bool DuplicateReviewSelection::setSurvivor(int64_t id, bool kept) {
    if (!m_isValid || std::find(m_memberIDs.begin(), m_memberIDs.end(), id) == m_memberIDs.end()) {
        return false;
    }
    if (kept) {
        m_survivorIDs.insert(id);
        return true;
    }
    // Tested before looking at `id`, so with one copy left even releasing an already released copy
    // returns false.
    if (m_survivorIDs.size() < 2) {
        return false;
    }
    m_survivorIDs.erase(id);
    return true;
}

void DuplicateReviewSelection::keepByDate(const diskcore::DuplicateGroup& group, const diskcore::ScanResult& scan,
                                          bool keepNewest) {
    const std::vector<int64_t> removals = diskcore::DuplicateRetention::removals({group}, scan, keepNewest);
    // Keeping all copies first makes the result independent of earlier choices. If only copy 4
    // were kept and 4 is to go, its release would otherwise be refused.
    for (int64_t id : group.nodeIDs()) {
        setSurvivor(id, true);
    }
    for (int64_t id : group.nodeIDs()) {
        if (std::find(removals.begin(), removals.end(), id) != removals.end()) {
            setSurvivor(id, false);
        }
    }
}

void DuplicateReviewSelection::keepAll() {
    for (int64_t id : m_memberIDs) {
        setSurvivor(id, true);
    }
}

std::vector<int64_t> DuplicateReviewSelection::removalIDs() const {
    std::vector<int64_t> ids;
    if (!m_isValid || m_survivorIDs.empty()) {
        return ids;
    }
    for (int64_t id : m_memberIDs) {
        if (!m_survivorIDs.contains(id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::optional<int64_t> DuplicateReviewSelection::allocatedUpperBound() const {
    if (!m_isValid) {
        return std::nullopt;
    }
    int64_t total = 0;
    // With nothing to remove the sum is 0, not absent, which is why canAct also tests the list.
    for (int64_t id : removalIDs()) {
        auto it = m_allocations.find(id);
        if (it == m_allocations.end()) {
            return std::nullopt;
        }
        // Compared before adding, since signed overflow is undefined. The subtraction cannot
        // overflow because the constructor admits no negative sizes.
        if (total > std::numeric_limits<int64_t>::max() - it->second) {
            return std::nullopt;
        }
        total += it->second;
    }
    return total;
}

}  // namespace zizarer
