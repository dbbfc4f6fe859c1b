// SPDX-License-Identifier: MIT
// SipHash-1-3 with both keys zero, fed incrementally: the fingerprint of a tool call.
#pragma once

#include <cstdint>
#include <string_view>

namespace larkspool {

class SipHash13 {
public:
    void write(std::string_view bytes) noexcept;
    void writeByte(uint8_t byte) noexcept;
    uint64_t finish() const noexcept;

private:
    void compress(uint64_t block) noexcept;

    uint64_t m_v0 = 0x736f6d6570736575ULL;
    uint64_t m_v1 = 0x646f72616e646f6dULL;
    uint64_t m_v2 = 0x6c7967656e657261ULL;
    uint64_t m_v3 = 0x7465646279746573ULL;
    uint64_t m_tail = 0;
    uint64_t m_length = 0;
};

}  // namespace larkspool
