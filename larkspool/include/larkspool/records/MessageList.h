// SPDX-License-Identifier: MIT
// One turn of a conversation, and the message list of a session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspool {

class MessageSpool;

struct Message {
    std::string text;                  // masked (unless redaction is off) and clipped; never empty
    std::optional<std::string> model;  // assistant replies only; may be empty
    double time = 0.0;                 // epoch seconds
    bool assistant = false;

    bool operator==(const Message&) const = default;
};

// The messages of a session in the order they were added. Messages stay in
// memory until `park` moves them into a spool file, so a run holds the texts
// of one transcript or one session at a time, never the whole history. The
// list keeps what the run needs without the texts: counts, first and last
// time, and the title candidate of the first prompt. Not thread-safe.
class MessageList {
public:
    void append(Message message);

    bool empty() const noexcept { return m_count == 0; }
    uint64_t size() const noexcept { return m_count; }
    uint64_t prompts() const noexcept { return m_prompts; }
    // Smallest and largest time under the IEEE total order; 0 when empty.
    double firstTime() const noexcept { return m_firstTime; }
    double lastTime() const noexcept { return m_lastTime; }
    // The first prompt (the earliest user message, the earlier added on a tie)
    // as a title line (see ArchiveWriter.h), or nothing without prompts.
    const std::optional<std::string>& firstPromptTitle() const noexcept {
        return m_firstPromptTitle;
    }

    // Moves the messages held in memory into `spool`; nothing happens without
    // a spool. Throws EngineError when the spool cannot be written.
    void park(MessageSpool* spool);

    // Every message, stably sorted by time under the IEEE total order, read back
    // from `spool` where parked (the spool the list was parked into). Throws
    // EngineError when the spool cannot be read.
    std::vector<Message> sorted(const MessageSpool* spool = nullptr) const;

private:
    struct Chunk {
        uint64_t offset = 0;
        uint64_t bytes = 0;
        uint64_t count = 0;
    };

    std::vector<Message> m_resident;
    std::vector<Chunk> m_chunks;
    uint64_t m_count = 0;
    uint64_t m_prompts = 0;
    double m_firstTime = 0.0;
    double m_lastTime = 0.0;
    double m_firstPromptTime = 0.0;
    std::optional<std::string> m_firstPromptTitle;

    friend class MessageSpool;
};

// The first line of a prompt as a title: the first line with text, trimmed,
// cut to 72 characters, with "…" when that is shorter than the whole prompt.
// Empty when the prompt has no line with text.
std::string promptTitleLine(std::string_view prompt);

}  // namespace larkspool
