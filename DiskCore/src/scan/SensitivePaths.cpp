// SPDX-License-Identifier: MIT
#include "diskcore/scan/SensitivePaths.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"

namespace diskcore::sensitive {
namespace {

bool anyComponentSensitive(std::string_view path) {
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        if (j > i && isSensitiveComponent(path.substr(i, j - i))) {
            return true;
        }
        i = j + 1;
    }
    return false;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether ASCII `text` begins with the lower-case `prefix`, ignoring case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The rules of isSensitiveComponent for an ASCII name, without copying it
// (the scan asks this of every entry), or for a name already lower-cased.
bool isSensitiveAscii(std::string_view n) {
    auto is = [&](std::string_view word) { return n.size() == word.size() && startsWithIgnoringCase(n, word); };
    if (startsWithIgnoringCase(n, ".env")) {
        return true;
    }
    if (is(".ssh") || is(".aws") || is(".kube") || is(".gnupg")) {
        return true;
    }
    for (std::string_view w : {"credential", "credentials", "secret", "secrets"}) {
        if (is(w) || (n.size() > w.size() && startsWithIgnoringCase(n, w) && n[w.size()] == '.')) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string lowercasedName(std::string_view name) {
    std::string lower(name);
    if (utf8::isAscii(name) || !utf8::isValid(name)) {
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lower;
    }
    // A few letters outside ASCII lower-case into it: the Kelvin sign
    // becomes "k", so ".\u212Aube" is ".kube".
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    text.toLower(icu::Locale::getRoot());
    lower.clear();
    text.toUTF8String(lower);
    return lower;
}

bool isSensitiveComponent(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    auto first = static_cast<unsigned char>(name.front());
    // Every rule starts with ".", "c" or "s" once lower-cased, and no
    // character outside ASCII lower-cases to one of those: a name that
    // starts with any other character cannot match.
    if (first >= 0x80 ||
        (first != 'C' && first != 'S' && first != 'c' && first != 's' && first != '.')) {
        return false;
    }
    if (utf8::isAscii(name)) {
        return isSensitiveAscii(name);
    }
    // The same rules on the lower-cased name, which holds no upper-case
    // ASCII letter.
    return isSensitiveAscii(lowercasedName(name));
}

bool isSensitivePath(std::string_view path) {
    return anyComponentSensitive(paths::standardized(path)) || anyComponentSensitive(paths::resolvingSymlinks(path));
}

}  // namespace diskcore::sensitive
