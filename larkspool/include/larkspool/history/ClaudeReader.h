// SPDX-License-Identifier: MIT
// Claude Code transcripts (projects/<project>/<session>.jsonl) into sessions.
#pragma once

#include <string>
#include <string_view>

#include "larkspool/access/TranscriptWalk.h"
#include "larkspool/json/JsonLine.h"
#include "larkspool/records/Session.h"

namespace larkspool {

// Reads every transcript below `claudeHome`/projects into sessions of source
// ClaudeCode, ordered by id: typed and queued prompts, the assistant's text
// replies (unless options.includeAssistant is off), the AI title, the working
// folder and (unless options.includeUsage is off) the usage tally.
// Transcripts sharing a sessionId join one session. Subagent transcripts
// (deeper than project/file) and sidechain records are left out unless
// options.includeSubagents. Throws EngineError (TranscriptAccess) only when
// options.modifiedBefore is set and a file check fails, and EngineError
// (MessageSpool) when parked texts cannot be written. Single-threaded.
ReadResult readClaudeSessions(const std::string& claudeHome, const ReadOptions& options,
                              const ReaderContext& context = {});

// True when a prompt or reply is system-generated: empty once trimmed, or
// starting with a continuation notice, an interruption notice, "API Error" or
// one of the system tags.
bool isClaudeNoise(std::string_view text);

// The "text" strings of the "text" items of an array content, joined with
// "\n"; empty for anything else.
std::string claudeContentText(JsonElement content);

}  // namespace larkspool
