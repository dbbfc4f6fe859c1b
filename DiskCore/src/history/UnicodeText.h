// SPDX-License-Identifier: MIT
// Unicode forms the history store compares names and paths in.
#pragma once

#include <string>
#include <string_view>

namespace diskcore::unicode {

// The NFC form of `text`, invalid UTF-8 first replaced by U+FFFD. Canonically
// equivalent texts have equal NFC forms, and the byte order of NFC texts is
// their Unicode scalar order. ASCII text is returned as it is.
std::string nfc(std::string_view text);

// True when `text` contains U+FFFD, the mark of a name whose raw bytes were
// not valid UTF-8 (several raw names may share one stored form).
bool hasReplacementCharacter(std::string_view text);

// The form in which a case-insensitive search compares text: NFC, then case
// folded (Turkic dotted and dotless i when the current locale's language is
// Turkish or Azerbaijani).
std::string searchFolded(std::string_view text);

// The first `count` user-perceived characters (grapheme clusters) of `text`.
std::string prefixCharacters(std::string_view text, size_t count);

}  // namespace diskcore::unicode
