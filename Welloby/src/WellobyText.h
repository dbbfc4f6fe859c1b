// SPDX-License-Identifier: MIT
// The health client's tests of names and texts, measured in UTF-16 code
// units like the service measures them. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace welloby::text {

// UTF-16 code units of UTF-8 `text` (an invalid byte counts as one).
size_t utf16Length(std::string_view text);

enum class SlugKind {
    eventName,   // ^[a-z][a-z0-9_.:-]*$
    screenName,  // ^[a-z][a-z0-9_-]*$
    logEvent,    // ^[a-z0-9][a-z0-9_.:-]*$
};
// 1 to 64 units and the whole text matching the kind's pattern.
bool isSlug(std::string_view text, SlugKind kind);

// An absent text passes; a present one passes when, trimmed of white space
// and line breaks at both ends, it is not empty and at most `limit` units.
bool isValidText(const std::optional<std::string>& text, size_t limit);

}  // namespace welloby::text
