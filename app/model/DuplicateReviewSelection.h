// SPDX-License-Identifier: MIT
// The owner's choice of which copies of one duplicate group stay.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/scan/ScanResult.h"

namespace zizarer {

// All copies start kept; the last kept copy can never be released. Valid only
// while the group still fits the scan: two or more distinct ids, each a node
// of the scan carrying that id, with a parent, neither a folder nor a link,
// with allocated bytes of 0 or more. Plain value; interface thread.
class DuplicateReviewSelection {
public:
    DuplicateReviewSelection(const diskcore::DuplicateGroup& group, const diskcore::ScanResult& scan);

    const std::vector<int64_t>& memberIDs() const { return m_memberIDs; }
    const std::set<int64_t>& survivorIDs() const { return m_survivorIDs; }
    bool isValid() const { return m_isValid; }

    // Keeps or releases one copy; false when refused (not valid, not a
    // member, or releasing the last kept copy).
    bool setSurvivor(int64_t id, bool kept);
    // Keep newest / keep oldest: DuplicateRetention's choice for this group
    // alone (every copy kept when the rules skip it).
    void keepByDate(const diskcore::DuplicateGroup& group, const diskcore::ScanResult& scan, bool keepNewest);
    void keepAll();

    // The members not kept, in member order; empty when not valid.
    std::vector<int64_t> removalIDs() const;
    // The scanned allocated bytes of removalIDs(); absent when not valid, a
    // removal has no allocation, or the sum overflows.
    std::optional<int64_t> allocatedUpperBound() const;
    // Staging and moving are offered: something to remove and a bound.
    bool canAct() const { return !removalIDs().empty() && allocatedUpperBound().has_value(); }

private:
    std::vector<int64_t> m_memberIDs;
    std::set<int64_t> m_survivorIDs;
    bool m_isValid = false;
    std::map<int64_t, int64_t> m_allocations;
};

}  // namespace zizarer
