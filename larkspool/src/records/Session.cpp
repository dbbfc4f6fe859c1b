// SPDX-License-Identifier: MIT
#include "larkspool/records/Session.h"

#include "larkspool/records/Counting.h"

namespace larkspool {

// Maps a session's source to its names and adds up usage figures. The three name functions test
// for ClaudeCode alone, so a further enum value would come out as Codex until they are changed.
std::string_view identifierPrefix(SessionSource source) noexcept {
    return source == SessionSource::ClaudeCode ? "claude" : "codex";
}

std::string_view sourceName(SessionSource source) noexcept {
    return source == SessionSource::ClaudeCode ? "claude-code" : "codex";
}

std::string_view displayName(SessionSource source) noexcept {
    return source == SessionSource::ClaudeCode ? "Claude Code" : "Codex";
}

// Adds field by field, so a new counter in Usage needs its own line here.
void Usage::add(const Usage& other) {
    addSaturating(turns, other.turns);
    addSaturating(inputTokens, other.inputTokens);
    addSaturating(outputTokens, other.outputTokens);
    addSaturating(cacheReadTokens, other.cacheReadTokens);
    addSaturating(cacheWriteTokens, other.cacheWriteTokens);
    addSaturating(reasoningTokens, other.reasoningTokens);
    addSaturating(toolCalls, other.toolCalls);
    addSaturating(repeatedCalls, other.repeatedCalls);
    addSaturating(failedCalls, other.failedCalls);
    addSaturating(toolResultBytes, other.toolResultBytes);
    addSaturating(wholeFileReads, other.wholeFileReads);
    for (const auto& [name, count] : other.tools) {
        // Indexing creates a missing name with a count of zero, so tools seen just in other are
        // carried over.
        addSaturating(tools[name], count);
    }
    for (const auto& [label, count] : other.commands) {
        addSaturating(commands[label], count);
    }
}

}  // namespace larkspool
