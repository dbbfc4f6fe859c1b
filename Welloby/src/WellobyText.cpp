// SPDX-License-Identifier: MIT
#include "WellobyText.h"

#include <vector>

namespace welloby::text {
namespace {

// Decodes UTF-8; an invalid byte becomes one U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> points;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a stray continuation
        // byte or an impossible lead.
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        // The bounds test comes first because the loop below reads up to text[i + length - 1].
        bool valid = length > 0 && i + length <= text.size();
        char32_t point = length == 1   ? lead
                         : length == 2 ? (lead & 0x1F)
                         : length == 3 ? (lead & 0x0F)
                                       : (lead & 0x07);
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
            point = (point << 6) | (next & 0x3F);
        }
        if (!valid) {
            points.push_back(0xFFFD);
            // Only one byte is skipped, so a valid character after a broken sequence survives: E2
            // 82 41 gives U+FFFD, U+FFFD, "A".
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Code points from U+10000 up need a surrogate pair in UTF-16, so U+1F600 counts as 2.
size_t units(char32_t point) {
    return point >= 0x10000 ? 2 : 1;
}

bool isBlank(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool lowerOrDigit(char c, bool digits) {
    return (c >= 'a' && c <= 'z') || (digits && c >= '0' && c <= '9');
}

}  // namespace

size_t utf16Length(std::string_view text) {
    size_t total = 0;
    for (char32_t point : codePoints(text)) {
        total += units(point);
    }
    return total;
}

bool isSlug(std::string_view text, SlugKind kind) {
    // Bytes can stand for UTF-16 units here, because text with non-ASCII bytes fails the checks
    // below anyway.
    if (text.empty() || text.size() > 64) {
        return false;
    }
    // Only logEvent may begin with a digit.
    if (!lowerOrDigit(text.front(), kind == SlugKind::logEvent)) {
        return false;
    }
    for (char c : text.substr(1)) {
        const bool punctuation =
            c == '_' || c == '-' || (kind != SlugKind::screenName && (c == '.' || c == ':'));
        if (!lowerOrDigit(c, true) && !punctuation) {
            return false;
        }
    }
    return true;
}

bool isValidText(const std::optional<std::string>& text, size_t limit) {
    if (!text) {
        return true;
    }
    const std::vector<char32_t> points = codePoints(*text);
    size_t begin = 0;
    size_t end = points.size();
    // On all-blank text begin reaches end, the second loop does not run and the length stays 0,
    // which fails.
    while (begin < end && isBlank(points[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(points[end - 1])) {
        --end;
    }
    // Blanks between words still count: " a b " has length 3.
    size_t length = 0;
    for (size_t i = begin; i < end; ++i) {
        length += units(points[i]);
    }
    return length > 0 && length <= limit;
}

}  // namespace welloby::text
