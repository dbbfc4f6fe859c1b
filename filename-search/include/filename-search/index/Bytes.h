// SPDX-License-Identifier: MIT
// Byte-string helpers shared by the index, the query side and the loader.
#pragma once

#include <string_view>

namespace quarry {

// ASCII capitals lowered; every other byte unchanged.
constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Equal bytes when ASCII letters are compared without case.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Calls `each` with every non-empty part of `path` between "/" characters,
// in order (so doubled, leading and trailing slashes add nothing). `each`
// returns false to stop early. Returns false when it was stopped.
template <typename F>
bool forEachComponent(std::string_view path, F each) {
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        if (j > i && !each(path.substr(i, j - i))) {
            return false;
        }
        i = j + 1;
    }
    return true;
}

}  // namespace quarry
