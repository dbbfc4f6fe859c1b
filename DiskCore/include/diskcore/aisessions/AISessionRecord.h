// SPDX-License-Identifier: MIT
// One Claude Code or Codex transcript file as the inventory found it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/aisessions/AISessionProvider.h"
#include "diskcore/foundation/Date.h"

namespace diskcore {

// A transcript file; identified by `path`. Plain value, any thread.
struct AISessionRecord {
    std::string path;  // absolute, as the walk found it
    AISessionProvider provider = AISessionProvider::claude;
    bool isArchived = false;               // under Codex's archived-sessions folder
    std::optional<std::string> project;    // the working folder the transcript records
    std::optional<std::string> sessionID;  // the session id the transcript records
    Date modified;                         // seconds plus nanoseconds
    int64_t allocatedBytes = 0;            // 512-byte blocks × 512
    int64_t logicalBytes = 0;              // size

    const std::string& id() const { return path; }

    // `sessionID` trimmed of whitespace and newlines when that leaves text,
    // else the file name of `path` without its extension.
    std::string historyIdentifier() const;
    // The identifier whole below 23 characters (grapheme clusters), else its
    // first 12, "…" and its last 6.
    std::string shortHistoryIdentifier() const;
    // True for a blank search; otherwise when the provider's name, the
    // project (or "Unknown project"), the history identifier or the file
    // name contains the trimmed search, ignoring case (Unicode case folding).
    bool matches(std::string_view search) const;
    // The search as `matches` uses it: white space and newlines trimmed.
    static std::string trimmedSearch(std::string_view search);
    // `matches` for a search already trimmed (and not empty).
    bool matchesTrimmed(std::string_view needle) const;

    friend bool operator==(const AISessionRecord&, const AISessionRecord&) = default;
};

}  // namespace diskcore
