// SPDX-License-Identifier: MIT
// Turns the per-file facts of a removal measurement into released, held
// elsewhere and uncertain bytes, per chosen path and in total.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diskcore/cleanup/LiveRemovalReport.h"
#include "diskcore/foundation/Error.h"

namespace diskcore {

// The error of the measurement and its accumulator: domain
// "RemovalMeasurement", code 1, the message as given.
EngineError removalMeasurementFailure(std::string message);

// One caller owns an accumulator and calls it from one thread. A file with
// one link that is no clone-family member leaves no state behind; hard-linked
// files and clone families are tracked (at most `maximumTracked` together)
// and settled by finish(): a hard-linked file is released only when all its
// names were met, a clone family's shared blocks only when every referencing
// file was met. Byte values saturate at INT64_MAX and set isIncomplete().
class LiveRemovalAccumulator {
public:
    // `pathCount` zero totals (none when below 1); `maximumTracked` below 2
    // becomes 1.
    LiveRemovalAccumulator(int64_t pathCount, int64_t maximumTracked);

    // Accounts one file name. Throws removalMeasurementFailure:
    // "Invalid live allocation metadata." after finish(), for a path index
    // out of range, negative allocated bytes or a link count of 0;
    // "Too many shared identities. Measure a smaller selection." for a new
    // hard-linked file beyond the tracking limit; "Too many clone groups.
    // Measure a smaller selection." for a new clone family beyond it.
    void add(const LiveRemovalFact& fact);

    // Settles hard-linked files, then clone families, and returns the
    // per-path totals and the total. Callable once: a second call throws
    // "The allocation measurement has already finished."; a clone-family
    // limit reached while settling throws as in add() (the accumulator is
    // then unusable).
    std::pair<std::vector<LiveRemovalTotals>, LiveRemovalTotals> finish();

    // A byte value saturated or a hard-linked file showed conflicting facts.
    bool isIncomplete() const { return m_incomplete; }

private:
    struct Identity {
        uint64_t first = 0;
        uint64_t second = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct IdentityHash {
        size_t operator()(const Identity& id) const noexcept {
            return std::hash<uint64_t>{}(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
        }
    };
    struct Linked {
        LiveRemovalFact fact;
        std::unordered_map<int64_t, int64_t> namesByPath;
        int64_t names = 0;
        bool stable = true;
    };
    struct CloneGroup {
        uint32_t references = 0;
        int64_t bytes = 0;
        int64_t membersRemoved = 0;
        std::unordered_map<int64_t, int64_t> removedByPath;
        std::unordered_set<int64_t> holdingPaths;
    };
    // Path index and whether that path alone holds every name of the file.
    using Holders = std::vector<std::pair<int64_t, bool>>;

    void addSize(int64_t amount, const std::vector<int64_t>& holders);
    void member(const LiveRemovalFact& fact, bool removedTogether, const Holders& holders);
    void account(bool removedTogether, const Holders& holders, int64_t own, int64_t uncertain);
    void addBytes(int64_t& target, int64_t amount);
    int64_t sum(int64_t a, int64_t b);
    size_t tracked() const { return m_links.size() + m_groups.size(); }

    std::vector<LiveRemovalTotals> m_paths;
    LiveRemovalTotals m_total;
    std::unordered_map<Identity, Linked, IdentityHash> m_links;
    std::unordered_map<Identity, CloneGroup, IdentityHash> m_groups;
    size_t m_maximumTracked;
    bool m_finished = false;
    bool m_incomplete = false;
};

}  // namespace diskcore
