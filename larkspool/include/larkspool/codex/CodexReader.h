// SPDX-License-Identifier: MIT
// Codex rollouts (sessions/ and archived_sessions/, any depth) into sessions.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "larkspool/access/TranscriptWalk.h"
#include "larkspool/json/JsonLine.h"
#include "larkspool/records/Session.h"

namespace larkspool {

// Session identifier → thread name, from session_index.jsonl.
using TitleIndex = std::unordered_map<std::string, std::string>;

// Reads every rollout below `codexHome`/sessions, then `codexHome`/
// archived_sessions, one session per file in reading order (files naming the
// same session stay separate sessions). Context Codex injects is left out.
// Thread names are used only without options.modifiedBefore. Subagent rollouts
// count only with options.includeSubagents. Throws as readClaudeSessions does.
// Single-threaded.
ReadResult readCodexSessions(const std::string& codexHome, const ReadOptions& options,
                             const ReaderContext& context = {});

// The thread names of `codexHome`/session_index.jsonl (a later line wins);
// empty when the file is missing or unreadable. The file is opened plainly.
TitleIndex readThreadNames(const std::string& codexHome);

// The texts of the "text", "input_text", "output_text" and "summary_text"
// items of an array content, joined with "\n"; empty for anything else.
std::string codexContentText(JsonElement content);

// A prompt without the context Codex wraps around it: the file list before
// "## My request:", image elements, and surrounding white space.
std::string cleanCodexPrompt(std::string_view text);

// True when a user text is injected context (environment, instructions,
// plugin, browser or internal blocks) or empty once trimmed.
bool isCodexNoise(std::string_view text);

}  // namespace larkspool
