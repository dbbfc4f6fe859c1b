// SPDX-License-Identifier: MIT
// Masking of credential-shaped text, and the small tag helper of the same module.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace larkspool {

// One credential rule: a case-sensitive ASCII prefix and the least length in
// bytes of a word that is masked for it.
struct SecretPrefix {
    std::string_view prefix;
    size_t minimumLength;
};

// The 24 vendor token prefixes that are masked.
const SecretPrefix* secretPrefixes(size_t& count) noexcept;

// `text` with every private-key PEM block replaced by "[redacted-private-key]"
// and every credential-shaped word by "[redacted-secret]". A word is a maximal
// run of ASCII letters, digits, "-", "." and "_". Unpaired armour is copied
// unchanged; a private-key block without an end marker masks the rest of the
// text. Never fails and never turns a non-empty text into an empty one. Pure.
std::string maskCredentials(std::string_view text);

// The text between the first "<name>" and the first "</name>" after it,
// trimmed of White_Space; nothing when either tag is missing. An empty
// content is returned as an empty string. Pure.
std::optional<std::string> tagContent(std::string_view text, std::string_view name);

// True when `text` starts with "<" directly followed by one of `names`.
bool opensWithTag(std::string_view text, std::initializer_list<std::string_view> names) noexcept;

}  // namespace larkspool
