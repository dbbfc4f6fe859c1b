// SPDX-License-Identifier: MIT
#include "model/StagedEditLog.h"

namespace zizarer {

// Keeps an unbroken run of revisions, so that a reader can catch up from any revision the run
// still covers. record clears the run at a gap: 9 after 7 leaves only 9. since relies on this to
// find its start by subtraction instead of a search.
void StagedEditLog::record(std::uint64_t revision, StagedEdit edit) {
    if (!m_entries.empty() && m_entries.back().revision + 1 != revision) {
        m_entries.clear();
    }
    m_entries.push_back({revision, edit});
    if (m_entries.size() > kCapacity) {
        m_entries.pop_front();
    }
}

std::optional<std::vector<StagedEdit>> StagedEditLog::since(std::uint64_t since, std::uint64_t current) const {
    if (since == current) {
        return std::vector<StagedEdit>{};
    }
    // Every revision in (since, current] must be one recorded edit.
    if (since > current || m_entries.empty() || m_entries.back().revision != current ||
        m_entries.front().revision > since + 1) {
        return std::nullopt;
    }
    std::vector<StagedEdit> edits;
    edits.reserve(static_cast<size_t>(current - since));
    // With revisions 5 to 8 held and since at 6, the offset is 6 + 1 - 5 = 2, which starts at
    // revision 7.
    for (auto entry = m_entries.begin() + static_cast<std::ptrdiff_t>(since + 1 - m_entries.front().revision);
         entry != m_entries.end(); ++entry) {
        edits.push_back(entry->edit);
    }
    return edits;
}

}  // namespace zizarer
