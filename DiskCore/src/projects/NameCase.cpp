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

