// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Utf8.h"

#include <cstdint>
#include <cstring>

namespace diskcore::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at text[i], or 0 when the bytes
// there do not start one. `maximal` receives the length of the maximal
// invalid subpart to skip when the result is 0.
size_t sequenceLength(std::string_view text, size_t i, size_t& maximal) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    unsigned char b0 = s[i];
    maximal = 1;
    if (b0 < 0x80) {
        return 1;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (b0 >= 0xE1 && b0 <= 0xEC) {
        need = 2;
    } else if (b0 == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (b0 >= 0xEE && b0 <= 0xEF) {
        need = 2;
    } else if (b0 == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
        need = 3;
    } else if (b0 == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= n) {
            return 0;
        }
        unsigned char b = s[i + k];
        unsigned char l = k == 1 ? lo : 0x80;
        unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            return 0;
        }
        maximal = k + 1;
    }
    return need + 1;
}

}  // namespace

bool isAscii(std::string_view text) noexcept {
    // Eight bytes at a time: the scan asks this of every name it sorts.
    const char* p = text.data();
    size_t n = text.size();
    uint64_t high = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; n > 0; ++p, --n) {
        high |= static_cast<unsigned char>(*p);
    }
    return (high & 0x8080808080808080ull) == 0;
}

bool isValid(std::string_view text) noexcept {
    size_t i = 0;
    size_t maximal = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t len = sequenceLength(text, i, maximal);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

void appendSanitized(std::string& out, std::string_view text) {
    size_t i = 0;
    size_t maximal = 0;
    size_t runStart = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t len = sequenceLength(text, i, maximal);
        if (len != 0) {
            i += len;
            continue;
        }
        out.append(text.substr(runStart, i - runStart));
        out.append(kReplacement);
        i += maximal;
        runStart = i;
    }
    out.append(text.substr(runStart));
}

std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendSanitized(out, text);
    return out;
}

void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string escapedField(std::string_view text) {
    const std::string clean = sanitized(text);
    std::string out;
    out.reserve(clean.size());
    auto escape = [&out](unsigned code) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[code >> 4];
        out += kHex[code & 0xF];
    };
    for (size_t i = 0; i < clean.size(); ++i) {
        const auto byte = static_cast<unsigned char>(clean[i]);
        switch (byte) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && i + 1 < clean.size() && static_cast<unsigned char>(clean[i + 1]) <= 0x9F) {
            escape(static_cast<unsigned char>(clean[++i]));  // U+0080 to U+009F
        } else {
            out += clean[i];
        }
    }
    return out;
}

}  // namespace diskcore::utf8
