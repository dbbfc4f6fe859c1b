// SPDX-License-Identifier: MIT
#include "support/PathText.h"

namespace diskcore {

// Byte-wise text helpers that do not depend on the locale: one lowers ASCII letters, the other
// cuts a path at its slashes.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        // An empty piece has slash == start: "/a//b" gives only "a" and "b".
        if (slash > start) {
            pieces.emplace_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return pieces;
}

}  // namespace diskcore
