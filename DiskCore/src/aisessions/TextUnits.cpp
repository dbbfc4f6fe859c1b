// SPDX-License-Identifier: MIT
#include "aisessions/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace diskcore::aitext {

namespace {

// Counts, cuts, trims and searches UTF-8 text in units a reader would recognise, leaving the
// Unicode rules to ICU. Counting and cutting rest on boundaries, which lists the UTF-16 offset of
// every character start plus the end of the text, so n characters give n + 1 marks. Without a
// usable break iterator it falls back to code points. Plain ASCII takes shortcuts in counting,
// trimming and searching that avoid the conversion. Lengths are cast to int32_t, so text must stay
// below 2 GiB.
std::vector<int32_t> boundaries(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<int32_t> result;
    if (U_FAILURE(status) || !it) {
        for (int32_t i = 0; i <= text.length(); i = text.moveIndex32(i, 1)) {
            result.push_back(i);
            // moveIndex32 does not move past the end, so without this break the loop would push
            // the last offset forever.
            if (i == text.length()) {
                break;
            }
        }
        return result;
    }
    it->setText(text);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) {
        result.push_back(p);
    }
    return result;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isWhitespaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85;
}

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII white space as Unicode sees it: tab, line feed, vertical tab, form
// feed, carriage return, the file/group/record/unit separators and space.
bool isAsciiSpace(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

size_t characterCount(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        // A carriage return rules out the shortcut because CR LF is one character: "a\r\nb" has
        // four bytes but three characters.
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        return text.size();
    }
    auto marks = boundaries(unicode(text));
    return marks.empty() ? 0 : marks.size() - 1;
}

std::string characters(std::string_view text, size_t count, bool fromEnd) {
    icu::UnicodeString u = unicode(text);
    auto marks = boundaries(u);
    size_t total = marks.empty() ? 0 : marks.size() - 1;
    // Also covers empty text. The result is converted back from UTF-16, so malformed bytes come
    // out as U+FFFD rather than as they went in.
    if (count >= total) {
        return utf8(u);
    }
    if (fromEnd) {
        // For the last 2 of "abcde", total is 5 and marks[3] is the offset of "d". A count of 0
        // picks the end mark and gives an empty string.
        int32_t start = marks[total - count];
        return utf8(u.tempSubString(start));
    }
    return utf8(u.tempSubString(0, marks[count]));
}

bool hasControlCharacter(std::string_view text) {
    int32_t i = 0;
    int32_t length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    while (i < length) {
        UChar32 c;
        // Advances i past a whole sequence and sets c negative when the bytes are malformed.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            continue;  // invalid bytes are read as U+FFFD
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return true;
        }
    }
    return false;
}

std::string trimmed(std::string_view text) {
    if (isAscii(text)) {
        size_t start = 0;
        size_t end = text.size();
        while (start < end && isAsciiSpace(text[start])) {
            ++start;
        }
        while (end > start && isAsciiSpace(text[end - 1])) {
            --end;
        }
        return std::string(text.substr(start, end - start));
    }
    icu::UnicodeString u = unicode(text);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end && isWhitespaceOrNewline(u.char32At(start))) {
        start = u.moveIndex32(start, 1);
    }
    while (end > start) {
        // Steps back by a whole code point, so a surrogate pair is not split. Text made only of
        // white space already has start equal to end here and yields an empty string.
        int32_t previous = u.moveIndex32(end, -1);
        if (!isWhitespaceOrNewline(u.char32At(previous))) {
            break;
        }
        end = previous;
    }
    return utf8(u.tempSubString(start, end - start));
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (isAscii(haystack) && isAscii(needle)) {
        // Full case folding of ASCII is its lower case.
        auto equal = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
        return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), equal) !=
               haystack.end();
    }
    icu::UnicodeString h = unicode(haystack);
    icu::UnicodeString n = unicode(needle);
    // Full folding can change the length: "ß" becomes "ss", so "STRASSE" is found in "straße". No
    // normalisation takes place, so a precomposed "é" does not match "e" with a combining accent.
    h.foldCase();
    n.foldCase();
    return h.indexOf(n) >= 0;
}

}  // namespace diskcore::aitext
