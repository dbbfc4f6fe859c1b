// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Base64.h"

#include <cstdint>

namespace diskcore::base64 {

namespace {
// Converts bytes to padded Base64 text and back. encode and decode both work on groups of three
// bytes and four characters, packed into one 24-bit number. decode is strict about length,
// alphabet and padding, while decodeLenient first drops whitespace, rebuilds the padding and then
// relies on decode for the rest.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes above 127 from being sign-extended into their
        // neighbours' bits. "Hi!" packs to 0x486921, whose 6-bit parts 18, 6, 36 and 33 give
        // "SGkh".
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte fills two characters, the second padded with zero bits: "H" becomes "SA==". Two
        // bytes fill three: "Hi" becomes "SGk=".
        uint32_t n = uint8_t(bytes[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only in the last two places of the last group; anywhere else '=' has
            // no value and the text is refused.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) {
                return std::nullopt;  // a character after padding
            }
            v[k] = valueOf(c);
            if (v[k] < 0) {
                return std::nullopt;
            }
        }
        uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // Each padding character drops one byte from the end: "SGk=" yields two bytes, "SA==" one.
        // Empty text yields an empty string, not nullopt.
        out += char((n >> 16) & 0xFF);
        if (padding < 2) out += char((n >> 8) & 0xFF);
        if (padding < 1) out += char(n & 0xFF);
    }
    return out;
}

std::optional<std::string> decodeLenient(std::string_view text) {
    std::string packed;
    packed.reserve(text.size() + 2);
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            packed += c;
        }
    }
    while (!packed.empty() && packed.back() == '=') {
        packed.pop_back();
    }
    // A single leftover character carries 6 bits, too few for a byte, so it cannot be completed.
    // "SGk" leaves 3 and becomes "SGk=".
    switch (packed.size() % 4) {
    case 1:
        return std::nullopt;
    case 2:
        packed += "==";
        break;
    case 3:
        packed += '=';
        break;
    default:
        break;
    }
    return decode(packed);
}

}  // namespace diskcore::base64
