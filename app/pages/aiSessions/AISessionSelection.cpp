// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AISessionSelection.h"

#include <cassert>

namespace zizarer {

// Keeps the shared report next to the positions chosen from it, so a lookup goes from index to
// position to record. The assertion is gone under NDEBUG, so callers must themselves keep
// positions away from a null report.
AISessionSelection::AISessionSelection(Report report, std::vector<uint32_t> positions)
    : m_report(std::move(report)), m_positions(std::move(positions)) {
    assert(m_report || m_positions.empty());
}

const diskcore::AISessionRecord& AISessionSelection::operator[](size_t index) const {
    return m_report->sessions[m_positions[index]];
}

AISessionSelection::const_iterator AISessionSelection::begin() const {
    // Without a report there are no positions, so begin equals end and the null base is never
    // read.
    return {m_report ? m_report->sessions.data() : nullptr, m_positions.data()};
}

AISessionSelection::const_iterator AISessionSelection::end() const {
    return {m_report ? m_report->sessions.data() : nullptr,
            m_positions.data() + m_positions.size()};
}

}  // namespace zizarer
