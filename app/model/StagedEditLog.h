// SPDX-License-Identifier: MIT
// The recent edits of the staged cleanup list, so that a page that follows
// the list reads what changed instead of the whole list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zizarer {

// One edit of the staged list: `id` added to it or removed from it.
struct StagedEdit {
    int64_t id = 0;
    bool added = false;

    friend bool operator==(const StagedEdit&, const StagedEdit&) = default;
};

// Keeps the last kCapacity edits, each with the list's revision after it.
// An edit that does not follow the last one recorded (the list was replaced
// as a whole in between, or edited without a record) starts the record
// afresh. Interface thread.
class StagedEditLog {
public:
    static constexpr size_t kCapacity = 4096;

    void record(std::uint64_t revision, StagedEdit edit);
    // The edits after revision `since` up to revision `current`, oldest
    // first; nullopt when the record does not hold every one of them (the
    // reader reads the whole list then).
    std::optional<std::vector<StagedEdit>> since(std::uint64_t since, std::uint64_t current) const;

private:
    struct Entry {
        std::uint64_t revision = 0;
        StagedEdit edit;
    };
    std::deque<Entry> m_entries;
};

}  // namespace zizarer
