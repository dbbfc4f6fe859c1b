// SPDX-License-Identifier: MIT
#include "history/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>

#include "diskcore/foundation/Utf8.h"

namespace diskcore::unicode {
namespace {

// Helpers on top of ICU that fold text for searching and shorten it by visible characters. UTF-8
// comes in, is repaired where it is invalid, becomes UTF-16 for the ICU step and goes back to
// UTF-8; most ASCII text takes a shorter way without ICU. If ICU cannot supply a normaliser or a
// break iterator, the text is used unnormalised or cut by UTF-16 units, so callers see no error.
const icu::Normalizer2* nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

icu::UnicodeString toUnicode(std::string_view text) {
    if (utf8::isValid(text)) {
        return icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    }
    std::string repaired = utf8::sanitized(text);
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString normalized(const icu::UnicodeString& text) {
    const icu::Normalizer2* normalizer = nfcNormalizer();
    if (!normalizer) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Text already in NFC is returned as it is. The status is checked as well because the answer
    // means nothing after a failure.
    if (normalizer->isNormalized(text, status) && U_SUCCESS(status)) {
        return text;
    }
    // Reset because ICU functions do nothing when they are handed a status that already holds a
    // failure.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

bool isTurkicLocale() {
    const char* language = icu::Locale::getDefault().getLanguage();
    return std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
}

}  // namespace

bool hasReplacementCharacter(std::string_view text) {
    return text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

std::string searchFolded(std::string_view text) {
    // The Turkic folding of "I" is a dotless i, which plain ASCII lowering
    // would miss.
    if (utf8::isAscii(text) && (text.find('I') == std::string_view::npos || !isTurkicLocale())) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    // Normalised before folding so that both spellings of an accented letter fold alike, and again
    // afterwards because folding can leave text that is no longer in NFC.
    icu::UnicodeString folded = normalized(toUnicode(text));
    folded.foldCase(isTurkicLocale() ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    return toUtf8(normalized(folded));
}

std::string prefixCharacters(std::string_view text, size_t count) {
    if (utf8::isAscii(text)) {
        // One byte is taken as one character here, and substr() shortens a count that reaches past
        // the end.
        return std::string(text.substr(0, count));
    }
    icu::UnicodeString unicode = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // The count is limited before the cast, since a larger size_t would not fit in int32_t.
        return toUtf8(
            unicode.tempSubString(0, static_cast<int32_t>(std::min<size_t>(count, INT32_MAX))));
    }
    breaks->setText(unicode);
    int32_t end = breaks->first();
    // Moves one character boundary per step: for "e", a combining accent and "x" with a count of
    // 1, the first boundary is at 2, so letter and accent stay together. Text with fewer
    // characters than asked for is returned whole.
    for (size_t i = 0; i < count; ++i) {
        int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) {
            end = unicode.length();
            break;
        }
        end = next;
    }
    return toUtf8(unicode.tempSubString(0, end));
}

}  // namespace diskcore::unicode
