// SPDX-License-Identifier: MIT
// Records of one shared inventory report, chosen by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "diskcore/aisessions/AISessionInventory.h"

namespace zizarer {

// Holds the report it points into, so the records it hands out live as long
// as the selection or any copy of it, whoever else lets the report go.
// Nothing of a record is copied. Immutable; any thread.
class AISessionSelection {
public:
    using Report = std::shared_ptr<const diskcore::AISessionInventoryReport>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = diskcore::AISessionRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const diskcore::AISessionRecord*;
        using reference = const diskcore::AISessionRecord&;

        const_iterator() = default;
        const_iterator(const diskcore::AISessionRecord* records, const uint32_t* position)
            : m_records(records), m_position(position) {}
        reference operator*() const { return m_records[*m_position]; }
        pointer operator->() const { return &m_records[*m_position]; }
        const_iterator& operator++() {
            ++m_position;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_position;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_position == b.m_position;
        }

    private:
        const diskcore::AISessionRecord* m_records = nullptr;
        const uint32_t* m_position = nullptr;
    };

    // Empty, holding no report.
    AISessionSelection() = default;
    // The records `report->sessions[p]` for every p of `positions`, in that
    // order; each p below the report's record count. A null report takes no
    // positions.
    AISessionSelection(Report report, std::vector<uint32_t> positions);

    size_t size() const { return m_positions.size(); }
    bool empty() const { return m_positions.empty(); }
    // The record at `index` (below size()).
    const diskcore::AISessionRecord& operator[](size_t index) const;
    const_iterator begin() const;
    const_iterator end() const;
    // The report the records belong to; null for an empty selection made
    // without one.
    const Report& report() const { return m_report; }

private:
    Report m_report;
    std::vector<uint32_t> m_positions;
};

}  // namespace zizarer
