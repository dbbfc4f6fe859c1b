// SPDX-License-Identifier: MIT
#include "diskcore/history/Uuid.h"

#include <openssl/rand.h>

#include <cerrno>

#include "diskcore/foundation/Error.h"

#include "diskcore/foundation/Hex.h"

namespace diskcore {
namespace {

// Makes random version 4 UUIDs and converts them to and from the 36-character text with dashes.
// The dash places 8, 13, 18 and 23 in the text are the gaps before bytes 4, 6, 8 and 10, so
// parse() and text() must agree on them.
constexpr bool isDashPosition(size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Uuid Uuid::random() {
    Uuid id;
    // RAND_bytes() returns 1 on success; anything else throws, so no id is made from unfilled
    // bytes.
    if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
        throw EngineError::posix(EIO);
    }
    // Keeps the low four bits: 0xAB becomes 0x4B.
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid id;
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]);
        // Reading i + 1 stays inside the text: digits are taken in pairs between the dashes, and
        // the last pair starts at 34.
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) {
            return std::nullopt;
        }
        id.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

std::string Uuid::text() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0xF]);
    }
    return out;
}

}  // namespace diskcore
