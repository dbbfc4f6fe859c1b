// SPDX-License-Identifier: MIT
#include "projects/NameCase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "diskcore/foundation/Utf8.h"

namespace diskcore {

std::string lowerName(std::string_view name) {
    bool ascii = true;
    for (unsigned char c : name) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii || !utf8::isValid(name)) {
        std::string out(name);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace diskcore

#include <unicode/normalizer2.h>

namespace diskcore {

std::string canonicalName(std::string_view name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || !utf8::isValid(name)) {
        return std::string(name);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return std::string(name);
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString normalized = nfc->normalize(text, status);
    if (U_FAILURE(status)) {
        return std::string(name);
    }
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

}  // namespace diskcore
