// SPDX-License-Identifier: MIT
#include "model/AISessionSort.h"

#include <algorithm>

#include "diskcore/scan/NameOrder.h"

namespace zizarer {

namespace {

// Filters session records by a search text, puts the matches in one of three orders, and maps each
// order to a text and back. filteredSessions copies the matches and sorts them through
// sortsBefore. This table is indexed by the enumerator's numeric value, so both must keep the same
// sequence.
constexpr std::array<std::string_view, 3> kRaw{"Recent", "Size", "Oldest"};

}  // namespace

std::string_view rawValue(AISessionSort sort) { return kRaw[static_cast<size_t>(sort)]; }

// The match is exact, including case: "Size" gives the size order, while "size" gives none.
std::optional<AISessionSort> aiSessionSortFromRaw(std::string_view raw) {
    for (AISessionSort sort : allAISessionSorts) {
        if (rawValue(sort) == raw) {
            return sort;
        }
    }
    return std::nullopt;
}

bool sortsBefore(AISessionSort sort, const diskcore::AISessionRecord& a, const diskcore::AISessionRecord& b) {
    switch (sort) {
    case AISessionSort::recent:
        if (a.modified != b.modified) {
            return a.modified > b.modified;
        }
        return diskcore::nameorder::less(a.path, b.path);
    case AISessionSort::size:
        if (a.allocatedBytes != b.allocatedBytes) {
            return a.allocatedBytes > b.allocatedBytes;
        }
        // Equal sizes put the newer record first; if the dates are equal too, neither record sorts
        // before the other.
        return a.modified > b.modified;
    case AISessionSort::oldest:
        if (a.modified != b.modified) {
            return a.modified < b.modified;
        }
        return diskcore::nameorder::less(a.path, b.path);
    }
    return false;
}

std::vector<diskcore::AISessionRecord> filteredSessions(const std::vector<diskcore::AISessionRecord>& sessions,
                                                        std::string_view search, AISessionSort sort) {
    std::vector<diskcore::AISessionRecord> result;
    result.reserve(sessions.size());
    for (const auto& record : sessions) {
        if (record.matches(search)) {
            result.push_back(record);
        }
    }
    // Stability keeps the input order of records that sortsBefore leaves tied.
    std::stable_sort(result.begin(), result.end(),
                     [sort](const auto& a, const auto& b) { return sortsBefore(sort, a, b); });
    return result;
}

}  // namespace zizarer
