// SPDX-License-Identifier: MIT
#include "model/CleanupOutcome.h"

#include <algorithm>
#include <stdexcept>

namespace zizarer {

namespace {

// Orders entries by id alone for the binary searches. Being a template, it needs no access to the
// private Entry type, which the members pass in.
template <typename Entry>
bool outcomeIdBefore(const Entry& entry, int64_t id) {
    return entry.id < id;
}

}  // namespace

// Binary-searches the sorted head, then the sorted tail. No id is in both, so the first match is
// the only one. The pointer goes into m_entries, so an insertion or merge can leave it dangling.
const CleanupOutcomes::Entry* CleanupOutcomes::find(int64_t id) const {
    const auto head = m_entries.begin() + static_cast<std::ptrdiff_t>(m_sorted);
    for (auto [from, to] : {std::pair{m_entries.begin(), head}, std::pair{head, m_entries.end()}}) {
        const auto at = std::lower_bound(from, to, id, outcomeIdBefore<Entry>);
        if (at != to && at->id == id) {
            return &*at;
        }
    }
    return nullptr;
}

CleanupOutcome CleanupOutcomes::outcomeOf(const Entry& entry) const {
    CleanupOutcome outcome;
    outcome.kind = entry.kind;
    if (entry.detail != kNoDetail) {
        const Detail& detail = m_details[entry.detail];
        outcome.removed = detail.removed;
        outcome.reason = detail.reason;
    }
    return outcome;
}

// Moves the reason out of `outcome`, so callers must not read it afterwards. An outcome without a
// count or reason takes no slot.
std::uint32_t CleanupOutcomes::detailOf(CleanupOutcome& outcome) {
    if (outcome.removed == 0 && outcome.reason.empty()) {
        return kNoDetail;
    }
    // Keeps the highest index below kNoDetail, so a real detail can't be mistaken for the
    // sentinel.
    if (m_details.size() >= kNoDetail) {
        throw std::length_error("too many cleanup outcomes with a reason");
    }
    m_details.push_back({outcome.removed, std::move(outcome.reason)});
    return static_cast<std::uint32_t>(m_details.size() - 1);
}

CleanupOutcome CleanupOutcomes::at(int64_t id) const {
    if (const Entry* entry = find(id)) {
        return outcomeOf(*entry);
    }
    throw std::out_of_range("no cleanup outcome for this item");
}

void CleanupOutcomes::set(int64_t id, CleanupOutcome outcome) {
    if (auto* entry = const_cast<Entry*>(find(id))) {
        // A replaced detail stays unused until the outcomes are cleared.
        entry->kind = outcome.kind;
        entry->detail = detailOf(outcome);
        return;
    }
    const Entry entry{id, outcome.kind, detailOf(outcome)};
    // Appending to the head is right only while the tail is empty. With a head of 10, 20, 30,
    // setting 15 starts a tail, and a later 40 joins it too, giving 15, 40, until the merge.
    if (m_sorted == m_entries.size() && (m_entries.empty() || m_entries.back().id < id)) {
        m_entries.push_back(entry);
        ++m_sorted;
        return;
    }
    const auto head = m_entries.begin() + static_cast<std::ptrdiff_t>(m_sorted);
    m_entries.insert(std::lower_bound(head, m_entries.end(), id, outcomeIdBefore<Entry>), entry);
    // The limit keeps each insertion's shifting of later tail entries small. Both ranges are
    // already sorted, as the merge requires, and moving m_sorted to the end leaves the tail empty.
    if (m_entries.size() - m_sorted >= kLongestTail) {
        std::inplace_merge(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(m_sorted),
                           m_entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        m_sorted = m_entries.size();
    }
}

void CleanupOutcomes::clear() {
    m_entries.clear();
    m_sorted = 0;
    m_details.clear();
}

// Merges the two ranges on the fly: a head of 10, 20 and a tail of 15 give 10, 15, 20. The head's
// end is tested before its entry is read, because m_entries[m_head] would by then be a tail entry.
bool CleanupOutcomes::const_iterator::fromTail() const {
    const size_t tailStart = m_owner->m_sorted;
    if (tailStart + m_tail >= m_owner->m_entries.size()) {
        return false;
    }
    return m_head >= tailStart || m_owner->m_entries[tailStart + m_tail].id < m_owner->m_entries[m_head].id;
}

CleanupOutcomes::value_type CleanupOutcomes::const_iterator::operator*() const {
    const Entry& entry = fromTail() ? m_owner->m_entries[m_owner->m_sorted + m_tail] : m_owner->m_entries[m_head];
    return {entry.id, m_owner->outcomeOf(entry)};
}

CleanupOutcomes::const_iterator& CleanupOutcomes::const_iterator::operator++() {
    if (fromTail()) {
        ++m_tail;
    } else {
        ++m_head;
    }
    return *this;
}

// Compares in id order, so equal outcomes match however they are split between head and tail. The
// size check comes first because std::equal doesn't look for the end of `b`.
bool operator==(const CleanupOutcomes& a, const CleanupOutcomes& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace zizarer
