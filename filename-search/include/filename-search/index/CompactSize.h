// SPDX-License-Identifier: MIT
// Sizes squeezed to 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quarry {

inline constexpr uint32_t kCompactLargeBit = 0x80000000u;

// A size below 2^31 is kept as is; a larger one as min(size >> 21, 2^31 - 1)
// with bit 31 set, in units of 2 MiB (rounded down).
constexpr uint32_t compactSize(uint64_t size) {
    if (size < kCompactLargeBit) {
        return static_cast<uint32_t>(size);
    }
    return kCompactLargeBit | static_cast<uint32_t>(std::min<uint64_t>(size >> 21, 0x7FFFFFFFu));
}

// The byte count a compact size stands for.
constexpr uint64_t expandedSize(uint32_t compact) {
    if (compact & kCompactLargeBit) {
        return static_cast<uint64_t>(compact & 0x7FFFFFFFu) << 21;
    }
    return compact;
}

}  // namespace quarry
