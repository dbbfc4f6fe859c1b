// SPDX-License-Identifier: MIT
// UTF-8 checks and repair. File names stay raw bytes in memory; stored and
// shown forms replace every invalid sequence by U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace diskcore::utf8 {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValid(std::string_view text) noexcept;

// True when every byte is below 0x80.
bool isAscii(std::string_view text) noexcept;

// `text` with every maximal invalid subpart replaced by U+FFFD (the
// substitution the Unicode standard recommends). Valid input is returned
// unchanged.
std::string sanitized(std::string_view text);

// Appends the sanitized form of `text` to `out`.
void appendSanitized(std::string& out, std::string_view text);

// One field of a line of text output (a tool's text mode): `text`
// sanitized, with the backslash and every control character escaped as in a
// JSON string (\\ \n \r \t \b \f, the rest of C0, DEL and the C1 controls
// as \u00XX), so a value can neither end its line, split tab-separated
// fields nor drive a terminal. Everything else stays as it is.
std::string escapedField(std::string_view text);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF; the
// caller has ruled out surrogates where it matters).
void appendCodePoint(std::string& out, uint32_t cp);

}  // namespace diskcore::utf8
