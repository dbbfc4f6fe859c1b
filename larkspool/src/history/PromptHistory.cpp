// SPDX-License-Identifier: MIT
#include "larkspool/history/PromptHistory.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "larkspool/access/TranscriptAccess.h"
#include "larkspool/json/JsonLine.h"
#include "larkspool/records/MessageSpool.h"
#include "larkspool/records/TextPipeline.h"
#include "larkspool/text/UnicodeText.h"

namespace larkspool {

namespace {

// The pasted texts of a Claude Code history line, in key order, joined with "\n".
std::optional<std::string> pastedText(JsonElement record) {
    auto pasted = json::object(record, "pastedContents");
    if (!pasted) {
        return std::nullopt;
    }
    // The views point into the parsed record, so they are joined into an owned string before the
    // next line is parsed.
    std::vector<std::pair<std::string_view, std::string_view>> parts;
    for (auto field : *pasted) {
        if (auto content = json::string(field.value, "content")) {
            parts.emplace_back(field.key, *content);
        }
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    // Keys are compared as text, which puts "10" before "2". The stable sort keeps equal keys in
    // file order.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += parts[i].second;
    }
    return joined;
}

// Id, display text and a numeric timestamp are all required; the project is optional.
std::optional<HistoryEntry> claudeEntry(JsonElement record) {
    auto id = json::string(record, "sessionId");
    auto display = json::string(record, "display");
    auto stamp = json::number(record, "timestamp");
    if (!id || !display || !stamp) {
        return std::nullopt;
    }
    // The timestamp is divided down to seconds: 1500 becomes 1.5.
    HistoryEntry entry{std::string(*id), std::string(*display), std::nullopt, *stamp / 1000.0};
    // Pasted text goes on a new line after the displayed prompt, so both are compared as one text
    // during the merge.
    if (auto pasted = pastedText(record)) {
        entry.text += '\n';
        entry.text += *pasted;
    }
    if (auto project = json::string(record, "project")) {
        entry.project = std::string(*project);
    }
    return entry;
}

// The time is used undivided, unlike in claudeEntry, and the project is left unset.
std::optional<HistoryEntry> codexEntry(JsonElement record) {
    auto id = json::string(record, "session_id");
    auto text = json::string(record, "text");
    auto stamp = json::number(record, "ts");
    if (!id || !text || !stamp) {
        return std::nullopt;
    }
    return HistoryEntry{std::string(*id), std::string(*text), std::nullopt, *stamp};
}

// A prepared history prompt waiting for its session.
struct PendingPrompt {
    std::string text;
    std::optional<std::string> project;
    double time;
};

}  // namespace

// Lines that don't parse or lack a required field are skipped. The entries own their strings and
// so outlast the parser. A source other than ClaudeCode is read in the codexEntry form.
std::vector<HistoryEntry> readHistoryEntries(const std::string& home, SessionSource source) {
    std::vector<HistoryEntry> entries;
    JsonLineParser parser;
    readPlainFileLines(home + "/history.jsonl", [&](std::string_view line) {
        JsonElement record;
        if (!parser.parse(line, record) || !record.is_object()) {
            return;
        }
        auto entry = source == SessionSource::ClaudeCode ? claudeEntry(record) : codexEntry(record);
        if (entry) {
            entries.push_back(std::move(*entry));
        }
    });
    return entries;
}

// Adds history prompts that the transcripts lack. It indexes the sessions of this source, groups
// the prepared prompts by session, creating a session where none exists, and then appends the
// texts not yet present. The counts returned cover the sessions created and the prompts added.
HistoryMergeCounts mergePromptHistory(std::vector<Session>& sessions, const std::string& home,
                                      SessionSource source, const TitleIndex& titles,
                                      const ReadOptions& options, MessageSpool* spool) {
    HistoryMergeCounts counts;
    std::vector<HistoryEntry> entries = readHistoryEntries(home, source);
    if (entries.empty()) {
        return counts;
    }
    // Maps ids to positions rather than pointers, because sessions grows below and may move its
    // elements.
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (sessions[i].source == source) {
            index[sessions[i].id] = i;
        }
    }
    // Sessions are independent, so the prompts are first grouped by session in
    // file order and then merged one session at a time: only one session's
    // texts are loaded at once.
    std::unordered_map<size_t, std::vector<PendingPrompt>> pending;
    std::vector<size_t> order;
    for (HistoryEntry& entry : entries) {
        std::string_view trimmed = text::trim(entry.text);
        if (trimmed.empty()) {
            continue;
        }
        auto text = prepareText(trimmed, options);
        if (!text) {
            continue;
        }
        std::string id = std::string(identifierPrefix(source)) + "-" + entry.sessionId;
        // sessions.size() is the position the new session takes when pushed below. With 3
        // sessions, an unknown id is given 3, and later entries with that id find it there.
        auto [found, created] = index.try_emplace(id, sessions.size());
        if (created) {
            Session pruned;
            pruned.id = id;
            // Titles are looked up by the raw session id, without the source prefix.
            if (auto title = titles.find(entry.sessionId); title != titles.end()) {
                pruned.title = prepareTitle(title->second, options);
            }
            pruned.project = entry.project;
            pruned.startedAt = entry.time;
            pruned.source = source;
            sessions.push_back(std::move(pruned));
            ++counts.prunedSessions;
        }
        auto& prompts = pending[found->second];
        // Empty only at a session's first prompt, so each position enters order once and sessions
        // are merged in the order of their first prompt, not in the map's order.
        if (prompts.empty()) {
            order.push_back(found->second);
        }
        prompts.push_back(PendingPrompt{std::move(*text), std::move(entry.project), entry.time});
    }
    for (size_t position : order) {
        Session& session = sessions[position];
        std::unordered_set<std::string> texts;
        // Assistant messages are included, so a prompt equal to any stored text of the session is
        // left out.
        for (Message& message : session.messages.sorted(spool)) {
            texts.insert(std::move(message.text));
        }
        for (PendingPrompt& prompt : pending[position]) {
            // The insert both tests and records the text, so a prompt entered several times in the
            // history is added once.
            if (!texts.insert(prompt.text).second) {
                continue;
            }
            // A project already known is kept; otherwise the first added prompt that has one
            // supplies it.
            if (!session.project) {
                session.project = std::move(prompt.project);
            }
            session.messages.append(Message{std::move(prompt.text), std::nullopt, prompt.time, false});
            ++counts.prompts;
        }
        session.messages.park(spool);
    }
    // Runs over all sessions after the merge, since an added prompt may be earlier than the
    // transcript's first message.
    for (Session& session : sessions) {
        session.updateStartedAt();
    }
    return counts;
}

}  // namespace larkspool
