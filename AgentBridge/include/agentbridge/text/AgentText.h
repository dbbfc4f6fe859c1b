// SPDX-License-Identifier: MIT
// Counting characters as the user sees them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace agentbridge::AgentText {

// The number of grapheme clusters (ICU) of `text`; invalid UTF-8 counts as
// U+FFFD.
size_t characterCount(std::string_view text);

// The first `count` grapheme clusters of `text` (all of it when shorter),
// with invalid UTF-8 replaced by U+FFFD.
std::string firstCharacters(std::string_view text, size_t count);

}  // namespace agentbridge::AgentText
