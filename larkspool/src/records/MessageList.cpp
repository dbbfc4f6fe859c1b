// SPDX-License-Identifier: MIT
#include "larkspool/records/MessageList.h"

#include <algorithm>
#include <cerrno>

#include "diskcore/foundation/Error.h"
#include "larkspool/records/MessageSpool.h"
#include "larkspool/text/UnicodeText.h"
#include "larkspool/time/Timestamp.h"

namespace larkspool {

namespace {
// Keeps a list of messages together with running facts: count, time span and a title from the
// earliest prompt. The facts are worked out on append, so they stay available after park has moved
// the texts into a MessageSpool. sorted brings parked chunks and resident messages back together,
// and must get the spool that park wrote to.
constexpr size_t kTitleChars = 72;
}

void MessageList::append(Message message) {
    if (m_count == 0 || totalOrderLess(message.time, m_firstTime)) {
        m_firstTime = message.time;
    }
    if (m_count == 0 || !totalOrderLess(message.time, m_lastTime)) {
        m_lastTime = message.time;
    }
    if (!message.assistant) {
        // On equal times the earlier append keeps the title, which matches the stable sort in
        // sorted.
        if (m_prompts == 0 || totalOrderLess(message.time, m_firstPromptTime)) {
            m_firstPromptTime = message.time;
            m_firstPromptTitle = promptTitleLine(message.text);
        }
        ++m_prompts;
    }
    ++m_count;
    m_resident.push_back(std::move(message));
}

void MessageList::park(MessageSpool* spool) {
    if (spool == nullptr || m_resident.empty()) {
        return;
    }
    Chunk chunk;
    chunk.count = m_resident.size();
    spool->write(m_resident, chunk.offset, chunk.bytes);
    m_chunks.push_back(chunk);
    // Swapping with an empty vector gives the memory back, which clear would not. It comes after
    // the write, so a throw there leaves the messages resident.
    std::vector<Message>().swap(m_resident);
}

std::vector<Message> MessageList::sorted(const MessageSpool* spool) const {
    if (!m_chunks.empty() && spool == nullptr) {
        throw diskcore::EngineError("MessageSpool", EINVAL,
                                    "parked session texts were read without their spool");
    }
    std::vector<Message> all;
    all.reserve(m_count);
    for (const Chunk& chunk : m_chunks) {
        spool->read(chunk.offset, chunk.bytes, all);
    }
    // Chunks first and residents last restores append order, and the stable sort keeps that order
    // for equal times.
    all.insert(all.end(), m_resident.begin(), m_resident.end());
    std::stable_sort(all.begin(), all.end(), [](const Message& a, const Message& b) {
        return totalOrderLess(a.time, b.time);
    });
    return all;
}

std::string promptTitleLine(std::string_view prompt) {
    std::string_view rest = prompt;
    std::string_view line;
    while (true) {
        size_t feed = rest.find('\n');
        std::string_view candidate = rest.substr(0, feed);
        if (!candidate.empty() && candidate.back() == '\r') {
            candidate.remove_suffix(1);
        }
        candidate = text::trim(candidate);
        if (!candidate.empty() || feed == std::string_view::npos) {
            line = candidate;
            break;
        }
        rest = rest.substr(feed + 1);
    }
    std::string_view kept = text::charPrefix(line, kTitleChars);
    if (kept.empty()) {
        return {};
    }
    std::string title(kept);
    // The whole prompt is compared, so dropped lines count too: a first line "Fix" followed by
    // "then test" gives "Fix…".
    if (text::charCount(kept) < text::charCount(prompt)) {
        title += "\u2026";
    }
    return title;
}

}  // namespace larkspool
