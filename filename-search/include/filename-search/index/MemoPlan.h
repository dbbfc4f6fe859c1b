// SPDX-License-Identifier: MIT
// How the searcher splits the folder tree for its per-folder pass.
#pragma once

#include <cstdint>
#include <vector>

namespace quarry {

// `order`: directories the searcher combines one by one, in this order.
// `plan`: a directory and the range [begin, end) of its descendant directory
// numbers, sorted by begin; ranges are disjoint and span at most 4096
// directories, so each can go to its own task. Directory 0 is in neither.
struct MemoPlan {
    struct Range {
        uint32_t dir = 0;
        uint32_t begin = 0;
        uint32_t end = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    static constexpr uint32_t kMaxRange = 4096;

    std::vector<uint32_t> order;
    std::vector<Range> plan;
};

}  // namespace quarry
