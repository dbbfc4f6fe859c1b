// SPDX-License-Identifier: MIT
// The Unicode pieces the packer's text rules need: White_Space trimming,
// scalar-value counting and prefixes, and the alphanumeric test of command labels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace larkspool::text {

// True for the code points with the Unicode White_Space property.
bool isWhiteSpace(char32_t c) noexcept;

// True for Alphabetic code points and numbers (general categories Nd, Nl, No).
bool isAlphanumeric(char32_t c) noexcept;

// Decodes the code point at `offset` of valid UTF-8 `text` and advances `offset`
// past it. Invalid bytes decode as U+FFFD, one byte at a time, so the call
// always makes progress. `offset` must be below text.size().
char32_t decodeAt(std::string_view text, size_t& offset) noexcept;

// `text` without White_Space at either end (or at the start, or at the end).
std::string_view trim(std::string_view text) noexcept;
std::string_view trimStart(std::string_view text) noexcept;
std::string_view trimEnd(std::string_view text) noexcept;

// Number of Unicode scalar values in `text`.
size_t charCount(std::string_view text) noexcept;

// The first `count` scalar values of `text` (all of it when shorter).
std::string_view charPrefix(std::string_view text, size_t count) noexcept;

// Splits off the first White_Space-separated word of `text`: returns it and
// sets `rest` to the text after it (leading white space of `text` is skipped;
// an empty result means there is no word).
std::string_view firstWord(std::string_view text, std::string_view& rest) noexcept;

}  // namespace larkspool::text
