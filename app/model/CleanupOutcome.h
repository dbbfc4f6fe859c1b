// SPDX-License-Identifier: MIT
// What became of one item of a reviewed cleanup run.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zizarer {

struct CleanupOutcome {
    enum class Kind { movedToTrash, deleted, partlyDeleted, kept };
    Kind kind = Kind::kept;
    // partlyDeleted: the entries removed before the deletion stopped.
    int64_t removed = 0;
    // partlyDeleted and kept: why (a sentence); movedToTrash: where the item
    // lies when the check after the move failed and it could not be put
    // back; empty otherwise.
    std::string reason;

    friend bool operator==(const CleanupOutcome&, const CleanupOutcome&) = default;
};

// The outcomes of a run's items, by node id.
using CleanupOutcomes = std::map<int64_t, CleanupOutcome>;

}  // namespace zizarer
