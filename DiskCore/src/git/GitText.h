// SPDX-License-Identifier: MIT
// Small text helpers for reading git's answers.
#pragma once

#include <string_view>
#include <vector>

namespace diskcore::gittext {

// `text` without white space and line breaks at either end.
inline std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// `text` split at `separator`; empty pieces are kept only with `keepEmpty`
// (then a text ending in the separator has an empty last piece).
inline std::vector<std::string_view> pieces(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        if (keepEmpty || end > start) {
            out.push_back(text.substr(start, end - start));
        }
        if (last) {
            return out;
        }
        start = end + 1;
    }
}

}  // namespace diskcore::gittext
