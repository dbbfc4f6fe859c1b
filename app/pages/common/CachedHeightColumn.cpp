// SPDX-License-Identifier: MIT
#include "pages/common/CachedHeightColumn.h"

namespace zizarer {

// Remembers the height and minimum height for recently asked widths, so that repeated layout
// queries skip measuring every item. Both public queries go through here, and invalidate empties
// the store when the layout changes.
const CachedHeightColumn::Heights& CachedHeightColumn::heightsFor(int width) const {
    for (size_t i = 0; i < m_count; ++i) {
        if (m_known[i].width == width) {
            return m_known[i];
        }
    }
    // The box's own answers; its minimum asks for the height again, which
    // must reach the box itself meanwhile.
    Heights measured;
    measured.width = width;
    m_measuring = true;
    measured.height = QVBoxLayout::heightForWidth(width);
    measured.minimum = QVBoxLayout::minimumHeightForWidth(width);
    m_measuring = false;
    Heights& slot = m_known[m_next];
    slot = measured;
    // The slots are reused in a ring: once all are filled, the oldest entry is overwritten.
    m_next = (m_next + 1) % m_known.size();
    m_count = std::min(m_count + 1, m_known.size());
    return slot;
}

int CachedHeightColumn::heightForWidth(int width) const {
    // Without height-for-width items the box's own answer is passed on and nothing is stored.
    if (m_measuring || !hasHeightForWidth()) {
        return QVBoxLayout::heightForWidth(width);
    }
    return heightsFor(width).height;
}

int CachedHeightColumn::minimumHeightForWidth(int width) const {
    if (m_measuring || !hasHeightForWidth()) {
        return QVBoxLayout::minimumHeightForWidth(width);
    }
    return heightsFor(width).minimum;
}

void CachedHeightColumn::invalidate() {
    // Old entries stay in place but are out of reach, since the search stops at m_count.
    m_count = 0;
    m_next = 0;
    QVBoxLayout::invalidate();
}

}  // namespace zizarer
