// SPDX-License-Identifier: MIT
// Prompts recovered from the history.jsonl files both assistants keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "larkspool/codex/CodexReader.h"
#include "larkspool/records/Session.h"

namespace larkspool {

class MessageSpool;

// One usable history line.
struct HistoryEntry {
    std::string sessionId;
    std::string text;
    std::optional<std::string> project;
    double time = 0.0;
};

// The entries of `home`/history.jsonl for `source`, in file order. Claude
// Code lines need sessionId, display and a numeric timestamp (milliseconds);
// pasted texts follow the display text on new lines. Codex lines need
// session_id, text and a numeric ts (seconds). A missing or unreadable file
// gives none; reading stops quietly at an unreadable line.
std::vector<HistoryEntry> readHistoryEntries(const std::string& home, SessionSource source);

struct HistoryMergeCounts {
    uint64_t prompts = 0;         // prompts added to sessions
    uint64_t prunedSessions = 0;  // sessions created from the history alone
};

// Merges the history of `source` into `sessions`: a prompt a session of the
// same id already holds (after masking and clipping, either role) is ignored,
// others are added to it, and prompts of unknown sessions form new "pruned"
// sessions (titled from `titles`, masked like messages) appended in order of
// first appearance. Afterwards every session's startedAt is its first
// message's time. Uses options.redact and options.maxMessageChars only.
// Throws EngineError (MessageSpool) when parked texts cannot be read or written.
HistoryMergeCounts mergePromptHistory(std::vector<Session>& sessions, const std::string& home,
                                      SessionSource source, const TitleIndex& titles,
                                      const ReadOptions& options, MessageSpool* spool = nullptr);

}  // namespace larkspool
