// SPDX-License-Identifier: MIT
// Used space and its percentage as `df` counts them, for every figure of a
// volume the interface shows.
#pragma once

#include <cstdint>
#include <optional>

namespace diskcore {

// total − free, where `free` (every free block, the administrator's reserve
// included) counts only when available <= free <= total, else total −
// available. Absent unless total and available are both known and 0 <=
// available <= total. Pure.
std::optional<int64_t> usedSpace(std::optional<int64_t> total, std::optional<int64_t> available,
                                 std::optional<int64_t> free);

// used ÷ (used + available) in whole percent, rounded up as `df` rounds it
// (24.1 % is 25 %); absent when used + available is 0 or either is
// negative. Exact for any 64-bit counts. Pure.
std::optional<int> dfUsedPercent(int64_t used, int64_t available);

}  // namespace diskcore
