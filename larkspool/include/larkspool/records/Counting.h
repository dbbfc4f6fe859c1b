// SPDX-License-Identifier: MIT
// Unsigned tallies that stop at the largest value instead of wrapping.
#pragma once

#include <cstdint>

namespace larkspool {

inline void addSaturating(uint64_t& total, uint64_t amount) noexcept {
    total = total > UINT64_MAX - amount ? UINT64_MAX : total + amount;
}

}  // namespace larkspool
