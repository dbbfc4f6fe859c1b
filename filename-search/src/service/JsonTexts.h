// SPDX-License-Identifier: MIT
// The reader's own wording, shared by its two source files.
#pragma once

#include <string_view>

namespace quarry::service::texts {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kInvalidEscape = "invalid escape";

inline bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

}  // namespace quarry::service::texts
