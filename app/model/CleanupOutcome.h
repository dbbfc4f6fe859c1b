// SPDX-License-Identifier: MIT
// What became of one item of a reviewed cleanup run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zizarer {

struct CleanupOutcome {
    enum class Kind : std::uint8_t { movedToTrash, deleted, partlyDeleted, kept };
    Kind kind = Kind::kept;
    // partlyDeleted: the entries removed before the deletion stopped.
    int64_t removed = 0;
    // partlyDeleted and kept: why (a sentence); movedToTrash: where the item
    // lies when the check after the move failed and it could not be put
    // back; empty otherwise.
    std::string reason;

    friend bool operator==(const CleanupOutcome&, const CleanupOutcome&) = default;
};

// The outcomes of a run's items, by node id, in ascending id order like a
// map. A run may hold an entry for each of hundreds of thousands of items,
// nearly all of them a bare kind: each entry is an id and a kind, and only
// an outcome with a count or a reason keeps those beside it. Items come in
// the run's order, usually ascending; the few that come out of order wait in
// a short sorted tail, merged into the rest once it grows.
class CleanupOutcomes {
public:
    using value_type = std::pair<int64_t, CleanupOutcome>;

    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    size_t count(int64_t id) const { return find(id) ? 1 : 0; }
    // The outcome of `id`; throws std::out_of_range when it has none.
    CleanupOutcome at(int64_t id) const;
    // Sets the outcome of `id`, replacing the one it had.
    void set(int64_t id, CleanupOutcome outcome);
    void clear();
    // Room for `count` entries in all (the outcomes with a reason grow as
    // they come).
    void reserve(size_t count) { m_entries.reserve(count); }

    // The entries in ascending id order, each made when it is reached.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = CleanupOutcomes::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        value_type operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int) {
            auto before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_head == b.m_head && a.m_tail == b.m_tail;
        }

    private:
        friend class CleanupOutcomes;
        const_iterator(const CleanupOutcomes* owner, size_t head, size_t tail)
            : m_owner(owner), m_head(head), m_tail(tail) {}
        // The next entry comes from the tail.
        bool fromTail() const;

        const CleanupOutcomes* m_owner = nullptr;
        size_t m_head = 0;  // position in the sorted head
        size_t m_tail = 0;  // position in the tail, from its start
    };
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, m_sorted, m_entries.size() - m_sorted}; }

    friend bool operator==(const CleanupOutcomes& a, const CleanupOutcomes& b);

private:
    static constexpr std::uint32_t kNoDetail = UINT32_MAX;
    // The tail is merged into the head once it holds this many.
    static constexpr size_t kLongestTail = 512;

    struct Entry {
        int64_t id = 0;
        CleanupOutcome::Kind kind = CleanupOutcome::Kind::kept;
        std::uint32_t detail = kNoDetail;  // index in m_details, or kNoDetail
    };
    struct Detail {
        int64_t removed = 0;
        std::string reason;
    };

    const Entry* find(int64_t id) const;
    CleanupOutcome outcomeOf(const Entry& entry) const;
    std::uint32_t detailOf(CleanupOutcome& outcome);

    // m_entries[0, m_sorted) ascend (the head), and so does the rest (the
    // tail); no id is in both.
    std::vector<Entry> m_entries;
    size_t m_sorted = 0;
    std::vector<Detail> m_details;
};

}  // namespace zizarer
