// SPDX-License-Identifier: MIT
// Character-level helpers of the AI session records (ICU underneath).
#pragma once

#include <string>
#include <string_view>

namespace diskcore::aitext {

// Grapheme clusters ("characters" as the owner sees them) in UTF-8 `text`.
size_t characterCount(std::string_view text);
// The first (`fromEnd` false) or last `count` characters of `text`.
std::string characters(std::string_view text, size_t count, bool fromEnd);
// True when `text` contains a scalar below U+0020 or in U+007F…U+009F.
bool hasControlCharacter(std::string_view text);
// `text` without leading and trailing Unicode white space and newlines.
std::string trimmed(std::string_view text);
// Whether `haystack` contains `needle`, both case-folded.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

}  // namespace diskcore::aitext
