// SPDX-License-Identifier: MIT
#include "larkspool/text/UnicodeText.h"

#include <unicode/uchar.h>

namespace larkspool::text {

// Works with UTF-8 text by code point: character tests, decoding, trimming, counting and splitting
// off a word. decodeAt is the core. It moves at least one byte per call, so the loops that walk
// forward with it end even on malformed input. The trimming, prefix and word functions return
// views into the caller's buffer, which has to outlive them.
bool isWhiteSpace(char32_t c) noexcept {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// ASCII is answered without ICU. Beyond it the number categories are tested as well, because a
// character such as ½ is a number but not alphabetic.
bool isAlphanumeric(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    auto point = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(point, UCHAR_ALPHABETIC)) {
        return true;
    }
    int8_t category = u_charType(point);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

// offset must be below text.size(). A cut-off sequence or a bad continuation byte gives U+FFFD and
// moves on by one byte, so decoding resumes at the very next byte.
char32_t decodeAt(std::string_view text, size_t& offset) noexcept {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(offset);
    if (lead < 0x80) {
        ++offset;
        return lead;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || offset + length > text.size()) {
        ++offset;
        return 0xFFFD;
    }
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) {
            ++offset;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    offset += length;
    return value;
}

namespace {

// Length in bytes of the White_Space run at the start of `text`.
size_t leadingSpace(std::string_view text) noexcept {
    size_t offset = 0;
    while (offset < text.size()) {
        size_t next = offset;
        if (!isWhiteSpace(decodeAt(text, next))) {
            break;
        }
        offset = next;
    }
    return offset;
}

// Start of the code point that ends at `end` (exclusive).
size_t previousStart(std::string_view text, size_t end) noexcept {
    // Steps back over at most three continuation bytes, the longest tail of a UTF-8 sequence. end
    // must be above 0.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

}  // namespace

std::string_view trimStart(std::string_view text) noexcept {
    return text.substr(leadingSpace(text));
}

std::string_view trimEnd(std::string_view text) noexcept {
    size_t end = text.size();
    while (end > 0) {
        size_t start = previousStart(text, end);
        size_t probe = start;
        char32_t c = decodeAt(text, probe);
        // Unless decoding stops exactly at end, the last bytes are not one whole character and are
        // kept.
        if (probe != end || !isWhiteSpace(c)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept {
    return trimEnd(trimStart(text));
}

size_t charCount(std::string_view text) noexcept {
    size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// Cuts between characters, not inside a well-formed one. A count beyond the text returns it whole.
std::string_view charPrefix(std::string_view text, size_t count) noexcept {
    size_t offset = 0;
    for (size_t i = 0; i < count && offset < text.size(); ++i) {
        decodeAt(text, offset);
    }
    return text.substr(0, offset);
}

std::string_view firstWord(std::string_view text, std::string_view& rest) noexcept {
    text = trimStart(text);
    size_t end = 0;
    while (end < text.size()) {
        size_t next = end;
        if (isWhiteSpace(decodeAt(text, next))) {
            break;
        }
        end = next;
    }
    // rest keeps the white space that ended the word, and is empty if the word reaches the end.
    rest = text.substr(end);
    return text.substr(0, end);
}

}  // namespace larkspool::text
