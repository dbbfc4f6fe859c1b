// SPDX-License-Identifier: MIT
// Unicode helpers of the history store (NFC keys come from nameorder::key).
#pragma once

#include <string>
#include <string_view>

namespace diskcore::unicode {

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
