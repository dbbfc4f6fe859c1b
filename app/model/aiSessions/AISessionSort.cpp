// SPDX-License-Identifier: MIT
#include "model/aiSessions/AISessionSort.h"

#include <algorithm>
#include <cmath>

#include "diskcore/scan/NameOrder.h"

namespace zizarer {

namespace {

// Orders and filters AI session records for a list, working on positions so that records need not
// be copied. filteredIndices drops the records that fail the provider or search test, sorts small
// numeric keys, and calls sortsBefore when the keys cannot decide. filteredSessions turns those
// positions into copies. The raw names are looked up by enum value, so this array must keep the
// enumerators' order; aiSessionSortFromRaw searches the same names in reverse.
constexpr std::array<std::string_view, 3> kRaw{"Recent", "Size", "Oldest"};

}  // namespace

std::string_view rawValue(AISessionSort sort) {
    return kRaw[static_cast<size_t>(sort)];
}

std::optional<AISessionSort> aiSessionSortFromRaw(std::string_view raw) {
    for (AISessionSort sort : allAISessionSorts) {
        if (rawValue(sort) == raw) {
            return sort;
        }
    }
    return std::nullopt;
}

bool sortsBefore(AISessionSort sort, const diskcore::AISessionRecord& a,
                 const diskcore::AISessionRecord& b) {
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
            // Equal size and equal date give false both ways: no path rule here, so such records
            // keep their input order under the stable sort.
            return a.modified > b.modified;
        case AISessionSort::oldest:
            if (a.modified != b.modified) {
                return a.modified < b.modified;
            }
            return diskcore::nameorder::less(a.path, b.path);
    }
    // Reached just for a value outside the three enumerators.
    return false;
}

std::vector<uint32_t> filteredIndices(const std::vector<diskcore::AISessionRecord>& sessions,
                                      std::string_view search, AISessionSort sort,
                                      std::optional<diskcore::AISessionProvider> provider) {
    const std::string needle = diskcore::AISessionRecord::trimmedSearch(search);
    // Sort keys taken once into a compact array; a tie of the keys falls
    // back to the full rule (paths), which stays rare.
    struct Key {
        double primary;
        double secondary;
        uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(sessions.size());
    for (size_t i = 0; i < sessions.size(); ++i) {
        const auto& record = sessions[i];
        if (provider && record.provider != *provider) {
            continue;
        }
        // An empty needle accepts every record that passed the provider test.
        if (!needle.empty() && !record.matchesTrimmed(needle)) {
            continue;
        }
        double modified = record.modified.secondsSinceReferenceDate;
        switch (sort) {
            case AISessionSort::recent:
                // Keys sort ascending, so newer first needs negation: dates 300 and 100 become
                // -300 and -100, and 300 leads.
                keys.push_back({-modified, 0, static_cast<uint32_t>(i)});
                break;
            case AISessionSort::size:
                // Sizes 500 and 200 become -500 and -200, so the larger leads; the negated date
                // puts the newer first among equal sizes.
                keys.push_back({-static_cast<double>(record.allocatedBytes), -modified,
                                static_cast<uint32_t>(i)});
                break;
            case AISessionSort::oldest:
                keys.push_back({modified, 0, static_cast<uint32_t>(i)});
                break;
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.primary != b.primary || a.secondary != b.secondary) {
            // Byte counts beyond 2^53 lose precision as doubles: the full
            // rule decides what the keys cannot.
            if (sort != AISessionSort::size || std::abs(a.primary) < 9e15) {
                // The limit sits just under 2^53 (9,007,199,254,740,992). Above it, sizes 2^53 and
                // 2^53 + 1 become the same double, and the date would wrongly decide between them.
                return a.primary != b.primary ? a.primary < b.primary : a.secondary < b.secondary;
            }
        }
        return sortsBefore(sort, sessions[a.index], sessions[b.index]);
    });
    std::vector<uint32_t> result;
    result.reserve(keys.size());
    for (const Key& key : keys) {
        result.push_back(key.index);
    }
    return result;
}

std::vector<diskcore::AISessionRecord> filteredSessions(
    const std::vector<diskcore::AISessionRecord>& sessions, std::string_view search,
    AISessionSort sort) {
    std::vector<diskcore::AISessionRecord> result;
    // Without a provider argument, sessions of every provider can match.
    for (uint32_t index : filteredIndices(sessions, search, sort)) {
        result.push_back(sessions[index]);
    }
    return result;
}

}  // namespace zizarer
