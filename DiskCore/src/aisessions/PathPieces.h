// SPDX-License-Identifier: MIT
// Path checks shared by the AI session reader, inventory and archive gates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace diskcore::aipaths {

// The pieces of `path` split at "/", empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view path);
// ASCII lower case.
std::string lower(std::string_view text);
// The extension after the last "." of the last component ("" when none).
std::string_view extension(std::string_view path);
// Every prefix of the absolute `path` ("/a", "/a/b", …, the path itself) is
// examined with lstat and none fails or is a symbolic link.
bool hasNoLinkOnTheWay(std::string_view path);
// Whether `path` is a transcript path of the dialect: its lower-cased pieces
// hold ".claude" followed by "projects" (`codex` false) or ".codex" followed
// by "sessions" or "archived_sessions" (`codex` true), the last such piece
// counting, and its extension is "jsonl" ignoring case.
bool isRecognisedTranscriptPath(std::string_view path, bool codex);

}  // namespace diskcore::aipaths
