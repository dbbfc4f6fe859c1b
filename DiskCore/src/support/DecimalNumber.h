// SPDX-License-Identifier: MIT
// Whole-text decimal numbers of /proc, /sys and mount tables.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace diskcore {

// `text` as a decimal `T`, only when all of it is the number (no sign for
// unsigned types, no blanks); nullopt when empty, malformed or out of range.
template <typename T>
std::optional<T> decimalNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace diskcore
