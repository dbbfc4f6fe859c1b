// SPDX-License-Identifier: MIT
// The archive: conversations.json (ChatGPT export shape), efficiency.json,
// larkspool.json (the manifest) and README.txt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/archive/ZipWriter.h"
#include "larkspool/records/Session.h"

namespace larkspool {

// The ZIP writer is shared with the agent bridge's extension builder.
using diskcore::DosTime;
using diskcore::dosTimeOf;
using diskcore::ZipWriter;

class MessageSpool;

inline constexpr std::string_view kToolVersion = "0.1.2";

// Reads the system clock: epoch seconds with their fraction, negative when
// the clock is set before 1970.
using Clock = std::function<double()>;
double systemClock();

struct NodeMessage {
    std::string id;  // "<session id>-<node id>"
    bool assistant = false;
    double createTime = 0.0;
    std::string text;
    std::optional<std::string> modelSlug;
};

struct ConversationNode {
    std::string id;  // "n" + the message index, at least six digits
    std::optional<std::string> parent;
    std::optional<NodeMessage> message;
};

struct Conversation {
    std::string id;
    std::string title;
    std::string currentNode;
    std::optional<std::string> defaultModelSlug;
    std::optional<std::string> project;
    std::string_view source;
    double createTime = 0.0;
    double updateTime = 0.0;
    std::vector<ConversationNode> mapping;  // in ascending byte order of node ids
};

// The conversation of a session: one chain of nodes, one per message in time
// order. Nothing for a session without messages. Loads the session's texts
// from `spool` where they were parked (throws EngineError when it cannot).
std::optional<Conversation> buildConversation(const Session& session,
                                              const MessageSpool* spool = nullptr);

// The session's own title trimmed; else the first line of its first prompt
// (at most 72 characters, "…" when cut); else "<display name> session".
std::string conversationTitle(const Session& session);

struct SourceTotals {
    std::string_view source;
    uint64_t sessions = 0;
    uint64_t prompts = 0;
    uint64_t messages = 0;
};

struct SessionSummary {
    std::string id;
    std::string_view source;
    std::string title;
    std::optional<std::string> project;
    double createdAt = 0.0;
    double updatedAt = 0.0;
    uint64_t prompts = 0;
    uint64_t messages = 0;
};

struct Manifest {
    double generatedAt = 0.0;
    ReadOptions options;
    uint64_t sessions = 0;
    uint64_t prompts = 0;
    uint64_t messages = 0;
    double earliest = 0.0;  // smallest non-zero startedAt
    double latest = 0.0;    // largest last activity
    std::vector<SourceTotals> bySource;
    std::vector<SessionSummary> summaries;
};

// The manifest of the ordered sessions; `clockReading` below 0 counts as 0.
Manifest buildManifest(const std::vector<Session>& sessions, const ReadOptions& options,
                       double clockReading);

// The texts of the entries.
std::string manifestJson(const Manifest& manifest);
std::string_view readmeText();
// Streams the conversations of `sessions` into the open entry as one JSON array.
void writeConversations(ZipWriter& zip, const std::vector<Session>& sessions,
                        const MessageSpool* spool);

// Writes the four entries (efficiency.json only when a session qualifies) in
// their order, all deflated at level 6 with the clock's time and mode 0644,
// and finishes the ZIP. Sessions are loaded one at a time. Throws EngineError
// on the first failure; what was written stays in the file.
void writeArchive(ZipWriter& zip, const std::vector<Session>& sessions,
                  const ReadOptions& options, const MessageSpool* spool, const Clock& clock);

}  // namespace larkspool
