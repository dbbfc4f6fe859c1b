// SPDX-License-Identifier: MIT
// The members of one duplicate group and the ones the owner keeps.
#pragma once

#include <cstdint>
#include <set>

namespace diskcore {

// `members`: every node id of one group as it was shown; `kept`: the ids of
// that group which stay. Recorded when copies are staged and checked again
// before each removal.
struct DuplicateSurvivorSelection {
    std::set<int64_t> members;
    std::set<int64_t> kept;

    friend bool operator==(const DuplicateSurvivorSelection&, const DuplicateSurvivorSelection&) = default;
};

}  // namespace diskcore
