// SPDX-License-Identifier: MIT
#include "larkspool/efficiency/SipHash.h"

namespace larkspool {

namespace {

// Computes a 64-bit SipHash over bytes that may arrive in pieces, with one mixing round per 8-byte
// block and three at the end. Pending bytes and the running length are carried between calls, so
// how the input is split doesn't change the hash. finish works on copies of the state and leaves
// the object able to take more.
inline uint64_t rotl(uint64_t x, int b) noexcept {
    return (x << b) | (x >> (64 - b));
}

inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) noexcept {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

}  // namespace

void SipHash13::compress(uint64_t block) noexcept {
    m_v3 ^= block;
    round(m_v0, m_v1, m_v2, m_v3);
    m_v0 ^= block;
}

void SipHash13::writeByte(uint8_t byte) noexcept {
    m_tail |= static_cast<uint64_t>(byte) << (8 * (m_length % 8));
    ++m_length;
    if (m_length % 8 == 0) {
        compress(m_tail);
        m_tail = 0;
    }
}

void SipHash13::write(std::string_view bytes) noexcept {
    size_t i = 0;
    // Completes a partly filled tail first, so the block loop starts on an 8-byte boundary with
    // m_tail empty. With 3 bytes pending, 5 go in singly.
    while (i < bytes.size() && m_length % 8 != 0) {
        writeByte(static_cast<uint8_t>(bytes[i++]));
    }
    while (bytes.size() - i >= 8) {
        uint64_t block = 0;
        for (int j = 0; j < 8; ++j) {
            block |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i + j])) << (8 * j);
        }
        compress(block);
        m_length += 8;
        i += 8;
    }
    while (i < bytes.size()) {
        writeByte(static_cast<uint8_t>(bytes[i++]));
    }
}

uint64_t SipHash13::finish() const noexcept {
    uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3;
    // The tail holds at most 7 bytes here, which leaves the top byte free for the length modulo
    // 256.
    uint64_t b = ((m_length & 0xff) << 56) | m_tail;
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace larkspool
