// SPDX-License-Identifier: MIT
// The packer's records: sessions with their messages and usage tally, the
// identity of every transcript file that contributed, and the read options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "larkspool/records/MessageList.h"

namespace larkspool {

enum class SessionSource : uint8_t { ClaudeCode = 0, Codex = 1 };

// "claude" / "codex": the prefix of session ids.
std::string_view identifierPrefix(SessionSource source) noexcept;
// "claude-code" / "codex": the name in the archive, the report and the list.
std::string_view sourceName(SessionSource source) noexcept;
// "Claude Code" / "Codex": the name in report lines and default titles.
std::string_view displayName(SessionSource source) noexcept;

// Token, tool and command accounting of one session (see Efficiency.h).
struct Usage {
    std::unordered_map<std::string, uint64_t> tools;
    std::unordered_map<std::string, uint64_t> commands;
    // One fingerprint per distinct (tool, input) of the transcript file being
    // read; dropped once the file's tally joins its session.
    std::unordered_set<uint64_t> callFingerprints;
    uint64_t turns = 0;
    uint64_t inputTokens = 0;
    uint64_t outputTokens = 0;
    uint64_t cacheReadTokens = 0;
    uint64_t cacheWriteTokens = 0;
    uint64_t reasoningTokens = 0;
    uint64_t toolCalls = 0;
    uint64_t repeatedCalls = 0;
    uint64_t failedCalls = 0;
    uint64_t toolResultBytes = 0;
    uint64_t wholeFileReads = 0;

    // Adds the eleven counters and both maps of `other` (saturating); the
    // fingerprints are not carried over.
    void add(const Usage& other);
};

// One conversation.
struct Session {
    std::string id;                      // prefix, "-", the reader's session identifier
    MessageList messages;
    std::optional<std::string> title;    // the assistant's own title, masked like messages
    std::optional<std::string> project;  // working folder
    Usage usage;
    double startedAt = 0.0;              // time of the first message after sorting
    SessionSource source = SessionSource::ClaudeCode;

    // Time of the last message, or startedAt without messages.
    double lastActivity() const noexcept {
        return messages.empty() ? startedAt : messages.lastTime();
    }
    // Sets startedAt to the first message's time (left alone without messages).
    void updateStartedAt() noexcept {
        if (!messages.empty()) {
            startedAt = messages.firstTime();
        }
    }
};

// A time with its seconds and nanoseconds apart.
struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

// Identity of one transcript file that gave at least one stored message and
// was read to its end, as recorded when it was opened.
struct SourceFile {
    std::string path;     // absolute, lexically cleaned; raw bytes
    std::string session;  // id of the session that received its messages
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    FileTime modified;
    FileTime changed;
};

// What a transcript reader hands to the run.
struct ReadResult {
    std::vector<Session> sessions;
    std::vector<SourceFile> sources;
    uint64_t sourceFiles = 0;   // == sources.size()
    uint64_t sourceBytes = 0;   // sum of their sizes
    uint64_t skippedFiles = 0;  // files passed over or read only in part
};

// Options every reader receives, derived from the command line.
struct ReadOptions {
    std::optional<uint64_t> maxMessageChars;
    std::optional<double> since;
    std::optional<double> modifiedBefore;
    bool includeSubagents = false;
    bool includeAssistant = true;
    bool redact = true;
    bool includeHistory = true;
    bool includeUsage = true;
};

}  // namespace larkspool
