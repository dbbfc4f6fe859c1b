// SPDX-License-Identifier: MIT
// Trimming of tool output, sysfs values and property-list text.
#pragma once

#include <string_view>

namespace diskcore {

// `text` without leading and trailing spaces, tabs, line feeds, carriage
// returns, vertical tabs and form feeds.
inline std::string_view trimmedWhitespace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// `text` without leading and trailing spaces and tabs only (line breaks kept).
inline std::string_view trimmedBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace diskcore
