// SPDX-License-Identifier: MIT
// The project folder and session id at the head of a transcript.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace diskcore {

struct AISessionDetails {
    std::optional<std::string> project;
    std::optional<std::string> sessionID;

    // Reads at most the first 64 KiB of the transcript at the absolute
    // `path` for the tool named `tool` ("Claude" or "Codex", matched by the
    // lower-cased text containing "claude" or "codex"). Refuses a path that is
    // not a recognised transcript path of that tool (".claude/projects/…",
    // ".codex/sessions/…", ".codex/archived_sessions/…", extension "jsonl",
    // compared ignoring case), that holds a "." or ".." component or a
    // symbolic link anywhere, that is not a regular file, or whose file
    // changes identity (device, inode, size, modification time) while it is
    // read: all of these give empty details. Never throws. Blocking; any
    // thread.
    static AISessionDetails read(std::string_view path, std::string_view tool);

    // The details the complete lines at the head of `bytes` give for the tool
    // ("claude" or "codex" dialect), at most 256 lines; exposed for tests.
    static AISessionDetails derive(std::string_view bytes, bool codex);

    friend bool operator==(const AISessionDetails&, const AISessionDetails&) = default;
};

}  // namespace diskcore
