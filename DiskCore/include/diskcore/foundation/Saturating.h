// SPDX-License-Identifier: MIT
// Byte totals that stop at the largest signed 64-bit value.
#pragma once

#include <cstdint>
#include <limits>

namespace diskcore {

inline constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// a + b for non-negative byte counts, stopping at INT64_MAX. A negative operand
// is treated as 0, since byte counts are never negative.
constexpr int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    return a > kInt64Max - b ? kInt64Max : a + b;
}

// Adds b to a in place; returns true when the sum saturated.
constexpr bool saturatingAddInPlace(int64_t& a, int64_t b) noexcept {
    int64_t before = a < 0 ? 0 : a;
    int64_t add = b < 0 ? 0 : b;
    if (before > kInt64Max - add) {
        a = kInt64Max;
        return true;
    }
    a = before + add;
    return false;
}

}  // namespace diskcore
