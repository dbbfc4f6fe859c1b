// SPDX-License-Identifier: MIT
// The 64-bit character-class and word-start summary of a name.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarry {

// Bits 0-25 letters (either case), 26-35 digits, 36 ".", 37 "-" or "_",
// 38 space, 39 a byte of 0x80 or above, 40 any other byte below 0x80.
inline constexpr uint64_t kClassBits = (uint64_t{1} << 41) - 1;
inline constexpr uint64_t kSpaceBit = uint64_t{1} << 38;

// The class bit of one byte.
constexpr uint64_t classBit(uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') {
        return uint64_t{1} << (byte - 'A');
    }
    if (byte >= 'a' && byte <= 'z') {
        return uint64_t{1} << (byte - 'a');
    }
    if (byte >= '0' && byte <= '9') {
        return uint64_t{1} << (26 + byte - '0');
    }
    if (byte == '.') {
        return uint64_t{1} << 36;
    }
    if (byte == '-' || byte == '_') {
        return uint64_t{1} << 37;
    }
    if (byte == ' ') {
        return kSpaceBit;
    }
    if (byte >= 0x80) {
        return uint64_t{1} << 39;
    }
    return uint64_t{1} << 40;
}

// The word-start bit of a byte that starts a word: bit 41 + (c mod 23), with
// an ASCII capital lowered first.
constexpr uint64_t wordStartBit(uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') {
        byte = static_cast<uint8_t>(byte + 32);
    }
    return uint64_t{1} << (41 + byte % 23);
}

// The mask of `name`: the class bits of every byte, plus the word-start bits
// of the first byte (the second when a name of two bytes or more begins with
// ".") and of every byte that directly follows a space. The empty name has
// mask 0. Pure; any thread.
uint64_t nameMask(std::string_view name) noexcept;

}  // namespace quarry
