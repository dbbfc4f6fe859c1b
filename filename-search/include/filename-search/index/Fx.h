// SPDX-License-Identifier: MIT
// The index's hasher for byte-string keys.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarry {

// h = length * K; then for each 8-byte little-endian chunk (the last one
// zero-padded) h = (chunk ^ rotl(h, 5)) * K, wrapping. Pure; any thread.
struct Fx {
    static constexpr uint64_t kK = 0x517CC1B727220A95ull;

    uint64_t operator()(std::string_view bytes) const noexcept {
        uint64_t h = static_cast<uint64_t>(bytes.size()) * kK;
        size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            h = (load(bytes.data() + i, 8) ^ std::rotl(h, 5)) * kK;
        }
        if (i < bytes.size()) {
            h = (load(bytes.data() + i, bytes.size() - i) ^ std::rotl(h, 5)) * kK;
        }
        return h;
    }
    // For integer keys (directory numbers): the hash of the value's 8 bytes.
    uint64_t operator()(uint64_t value) const noexcept {
        return (value ^ std::rotl(8 * kK, 5)) * kK;
    }

private:
    static uint64_t load(const char* p, size_t n) noexcept {
        uint64_t v = 0;
        for (size_t b = 0; b < n; ++b) {
            v |= static_cast<uint64_t>(static_cast<uint8_t>(p[b])) << (8 * b);
        }
        return v;
    }
};

}  // namespace quarry
