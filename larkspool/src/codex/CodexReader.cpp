// SPDX-License-Identifier: MIT
#include "larkspool/codex/CodexReader.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "larkspool/efficiency/Efficiency.h"
#include "larkspool/json/JsonText.h"
#include "larkspool/records/Counting.h"
#include "larkspool/records/MessageSpool.h"
#include "larkspool/records/TextPipeline.h"
#include "larkspool/text/Redaction.h"
#include "larkspool/text/UnicodeText.h"
#include "larkspool/time/Timestamp.h"

namespace larkspool {

namespace {


// Turns Codex transcript files into sessions, one JSON record per line. For each file beginFile
// must come first, then line for its records, then endFile; the state gathered in between lives in
// a FileState that is replaced for the next file. The line method sends each record by type to a
// handler that stores metadata, token totals, tool calls or messages, and endFile joins these into
// a Session in the shared ReadResult. Prompt cleaning and noise checks are applied alike to
// messages and to compacted history, which lets endFile match the two by text.
struct FileState {
    std::vector<Message> messages;
    std::vector<Message> compacted;
    bool hasMeta = false;
    std::optional<std::string> sessionId;
    std::optional<std::string> alternativeId;
    std::optional<std::string> workingFolder;
    bool subagent = false;
    std::optional<std::string> model;
    std::unordered_set<std::string> seenIds;
    Usage usage;
};

// Each "cmd" string of a tool input's compact JSON text, with the reader's
// simple unescaping (\n gives a space, \x gives x).
void recordCommandsOf(Usage& usage, std::string_view input) {
    constexpr std::string_view kKey = "\"cmd\":\"";
    size_t position = 0;
    // After each command `position` stands on the closing quote or at the end of the input, so the
    // next search cannot find the same key again.
    while ((position = input.find(kKey, position)) != std::string_view::npos) {
        position += kKey.size();
        std::string command;
        while (position < input.size() && input[position] != '"') {
            // A backslash always takes the next character with it, so an escaped quote does not
            // end the command. A lone backslash at the very end has no partner and is copied as it
            // is.
            if (input[position] == '\\' && position + 1 < input.size()) {
                char escaped = input[position + 1];
                command += escaped == 'n' ? ' ' : escaped;
                position += 2;
            } else {
                command += input[position++];
            }
        }
        if (!text::trim(command).empty()) {
            recordCommand(usage, command);
        }
    }
}

class CodexReader : public TranscriptConsumer {
public:
    // Keeps a reference to `options`, which must outlive the reader; the context is copied and the
    // title index is moved in.
    CodexReader(const ReadOptions& options, const ReaderContext& context, TitleIndex titles)
        : m_options(options), m_context(context), m_titles(std::move(titles)) {}

    // Starts from a fresh state, so no model, seen id or usage carries over from the file before.
    void beginFile(const std::string&) override { m_file = FileState(); }

    void line(std::string_view text) override {
        JsonElement record;
        // A line that does not parse, or lacks a payload or a type, is skipped without ending the
        // file.
        if (!m_parser.parse(text, record) || !record.is_object()) {
            return;
        }
        auto payload = json::member(record, "payload");
        auto type = json::string(record, "type");
        if (!payload || !type) {
            return;
        }
        if (*type == "session_meta") {
            sessionMeta(*payload);
        } else if (*type == "turn_context") {
            if (auto model = json::string(*payload, "model")) {
                // Holds for the assistant messages that follow until another turn_context names a
                // different model, so records must be handled in file order.
                m_file.model = std::string(*model);
            }
        } else if (*type == "event_msg") {
            tokenCount(*payload);
        } else if (*type == "compacted") {
            compacted(record, *payload);
        } else if (*type == "response_item") {
            // Tool calls and their outputs are response items too, so each item is offered to the
            // accounting before the message check.
            if (m_options.includeUsage) {
                account(*payload);
            }
            if (json::string(*payload, "type") == "message") {
                message(record, *payload);
            }
        }
    }

    void endFile(const WalkedFile& file) override;

    // Moves the result out, so it is called once, after the last walk.
    ReadResult take() { return std::move(m_result); }

private:
    void sessionMeta(JsonElement payload);
    void tokenCount(JsonElement payload);
    void compacted(JsonElement record, JsonElement payload);
    void account(JsonElement payload);
    void message(JsonElement record, JsonElement payload);
    std::optional<std::string> titleFor(const std::string& identifier) const;

    const ReadOptions& m_options;
    ReaderContext m_context;
    TitleIndex m_titles;
    JsonLineParser m_parser;
    std::string m_scratch;
    FileState m_file;
    ReadResult m_result;
};

void CodexReader::sessionMeta(JsonElement payload) {
    // The first session_meta wins. Later ones in the same file are ignored, so the id, folder and
    // subagent flag all come from one record.
    if (m_file.hasMeta) {
        return;
    }
    m_file.hasMeta = true;
    // The views point at text of the current record, while the state lasts until endFile, so owned
    // strings are stored.
    auto copy = [](std::optional<std::string_view> text) {
        return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    };
    m_file.sessionId = copy(json::string(payload, "id"));
    m_file.alternativeId = copy(json::string(payload, "session_id"));
    m_file.workingFolder = copy(json::string(payload, "cwd"));
    m_file.subagent = json::string(payload, "thread_source") == "subagent";
}

void CodexReader::tokenCount(JsonElement payload) {
    if (!m_options.includeUsage || json::string(payload, "type") != "token_count") {
        return;
    }
    auto info = json::member(payload, "info");
    auto total = info ? json::member(*info, "total_token_usage") : std::nullopt;
    if (!total || !total->is_object()) {
        return;
    }
    Usage& usage = m_file.usage;
    // Each token_count event with a total counts as one turn, but the token figures are running
    // totals and are overwritten, not added. Events with 100 and then 250 input tokens leave 2
    // turns and 250 tokens.
    addSaturating(usage.turns, 1);
    usage.inputTokens = json::unsignedOrZero(*total, "input_tokens");
    usage.outputTokens = json::unsignedOrZero(*total, "output_tokens");
    usage.cacheReadTokens = json::unsignedOrZero(*total, "cached_input_tokens");
    usage.cacheWriteTokens = json::unsignedOrZero(*total, "cache_write_input_tokens");
    usage.reasoningTokens = json::unsignedOrZero(*total, "reasoning_output_tokens");
}

// Keeps the user prompts listed in a compaction record. They are held apart from the messages
// because the same prompts may also stand in the file as ordinary records; endFile decides which
// are new.
void CodexReader::compacted(JsonElement record, JsonElement payload) {
    auto stamp = json::string(record, "timestamp");
    auto time = stamp ? parseTimestamp(*stamp) : std::nullopt;
    auto history = json::array(payload, "replacement_history");
    if (!time || !history) {
        return;
    }
    for (JsonElement item : *history) {
        if (json::string(item, "type") != "message" || json::string(item, "role") != "user") {
            continue;
        }
        auto content = json::member(item, "content");
        // Missing content becomes an empty string, which isCodexNoise rejects.
        std::string text = cleanCodexPrompt(content ? codexContentText(*content) : std::string());
        if (isCodexNoise(text)) {
            continue;
        }
        if (auto prepared = prepareText(text, m_options)) {
            // The history items are given the time of the compaction record, so all prompts from
            // one record share a timestamp.
            m_file.compacted.push_back(Message{std::move(*prepared), std::nullopt, *time, false});
        }
    }
}

void CodexReader::account(JsonElement payload) {
    auto type = json::string(payload, "type");
    if (type == "function_call" || type == "custom_tool_call") {
        std::string_view name = json::string(payload, "name").value_or("unknown");
        auto input = json::member(payload, "input");
        // The tool input is looked for under "input" first and under "arguments" if that is
        // absent. With neither, the call is still recorded with empty input text.
        if (!input) {
            input = json::member(payload, "arguments");
        }
        // The buffer is a member so that its capacity is reused from call to call; it must be
        // cleared because the text is appended.
        m_scratch.clear();
        if (input) {
            jsontext::appendCanonical(m_scratch, *input);
        }
        recordToolCall(m_file.usage, name, m_scratch);
        recordCommandsOf(m_file.usage, m_scratch);
    } else if (type == "function_call_output" || type == "custom_tool_call_output") {
        if (auto output = json::member(payload, "output")) {
            // Only the length of the output's canonical JSON is counted; its text is not kept. The
            // sum stops at the maximum instead of wrapping.
            addSaturating(m_file.usage.toolResultBytes, jsontext::canonicalLength(*output));
        }
    }
}

void CodexReader::message(JsonElement record, JsonElement payload) {
    auto role = json::string(payload, "role");
    bool assistant = role == "assistant";
    // Roles other than user and assistant are dropped, and a missing role compares unequal to
    // both.
    if ((assistant && !m_options.includeAssistant) || (!assistant && role != "user")) {
        return;
    }
    if (auto id = json::string(payload, "id")) {
        // A repeated id within one file is taken as the same message and dropped. Messages without
        // an id skip this check.
        if (!m_file.seenIds.insert(std::string(*id)).second) {
            return;
        }
    }
    auto content = json::member(payload, "content");
    if (!content) {
        return;
    }
    std::string text = codexContentText(*content);
    // Only user text is cleaned and tested for noise; assistant text goes on unchanged to
    // prepareText.
    if (!assistant) {
        text = cleanCodexPrompt(text);
        if (isCodexNoise(text)) {
            return;
        }
    }
    auto stamp = json::string(record, "timestamp");
    auto time = stamp ? parseTimestamp(*stamp) : std::nullopt;
    if (!time) {
        return;
    }
    auto prepared = prepareText(text, m_options);
    if (!prepared) {
        return;
    }
    // The model is stored on assistant messages only, and is empty if no turn_context has named
    // one yet.
    m_file.messages.push_back(Message{std::move(*prepared),
                                      assistant ? m_file.model : std::nullopt, *time, assistant});
}

// Tries the session's identifier first and then the alternative id, since the index may know the
// thread under either. Without a match the title stays empty.
std::optional<std::string> CodexReader::titleFor(const std::string& identifier) const {
    auto found = m_titles.find(identifier);
    if (found == m_titles.end() && m_file.alternativeId) {
        found = m_titles.find(*m_file.alternativeId);
    }
    if (found == m_titles.end()) {
        return std::nullopt;
    }
    return prepareTitle(found->second, m_options);
}

void CodexReader::endFile(const WalkedFile& file) {
    // Holds the prepared text of the user prompts. Compacted prompts went through the same
    // preparation, so equal prompts compare equal.
    std::unordered_set<std::string> kept;
    for (const Message& message : m_file.messages) {
        if (!message.assistant) {
            kept.insert(message.text);
        }
    }
    for (Message& prompt : m_file.compacted) {
        // The insert also removes repeats among the compacted prompts. With messages "a" and "b"
        // and compacted "a", "c", "c", only one "c" is added, after the existing messages.
        if (kept.insert(prompt.text).second) {
            m_file.messages.push_back(std::move(prompt));
        }
    }
    // Checked after the compacted prompts are added, so a file holding only those still gives a
    // session. A file dropped here is not recorded as a source either.
    if (m_file.messages.empty() || (m_file.subagent && !m_options.includeSubagents)) {
        return;
    }
    // Prefers the id, then the alternative id, and falls back to the file name without its
    // extension, so the session id always has a base.
    std::string identifier = m_file.sessionId ? *m_file.sessionId
                             : m_file.alternativeId ? *m_file.alternativeId
                                                    : std::string(fileStem(file.path));
    Session session;
    session.id = "codex-" + identifier;
    session.title = titleFor(identifier);
    session.project = m_file.workingFolder;
    session.usage = std::move(m_file.usage);
    // Swapping with an empty set frees the memory, which clear would not promise. The session
    // keeps its totals without the fingerprints of single calls.
    std::unordered_set<uint64_t>().swap(session.usage.callFingerprints);
    session.source = SessionSource::Codex;
    for (Message& message : m_file.messages) {
        session.messages.append(std::move(message));
    }
    // The start time is settled before the messages are parked in the spool.
    session.updateStartedAt();
    session.messages.park(m_context.spool);
    recordSource(m_result, file, session.id);
    m_result.sessions.push_back(std::move(session));
}

}  // namespace

ReadResult readCodexSessions(const std::string& codexHome, const ReadOptions& options,
                             const ReaderContext& context) {
    // With modifiedBefore set the name index is not read, so these sessions get no title from it.
    TitleIndex titles = options.modifiedBefore ? TitleIndex() : readThreadNames(codexHome);
    CodexReader reader(options, context, std::move(titles));
    uint64_t skipped = 0;
    walkTranscripts(codexHome + "/sessions", options, context.hooks, reader, skipped);
    // The same reader takes both folders, so archived sessions are appended after the current ones
    // and `skipped` covers both walks.
    walkTranscripts(codexHome + "/archived_sessions", options, context.hooks, reader, skipped);
    ReadResult result = reader.take();
    result.skippedFiles = skipped;
    return result;
}

TitleIndex readThreadNames(const std::string& codexHome) {
    TitleIndex titles;
    JsonLineParser parser;
    readPlainFileLines(codexHome + "/session_index.jsonl", [&](std::string_view line) {
        JsonElement record;
        if (!parser.parse(line, record)) {
            return;
        }
        auto id = json::string(record, "id");
        auto name = json::string(record, "thread_name");
        if (id && name) {
            // Assignment overwrites, so the last line for an id gives its name. A line without
            // both fields is ignored.
            titles[std::string(*id)] = std::string(*name);
        }
    });
    return titles;
}

std::string codexContentText(JsonElement content) {
    return json::joinedTextItems(content, {"text", "input_text", "output_text", "summary_text"});
}

// Removes the attached-files preamble and image blocks from a prompt. "# Files mentioned by the
// user:", a file list, "## My request:" and "Fix it" come out as "Fix it". If the request heading
// is missing, the preamble stays.
std::string cleanCodexPrompt(std::string_view text) {
    constexpr std::string_view kFiles = "# Files mentioned by the user:";
    constexpr std::string_view kRequest = "## My request:";
    if (text::trimStart(text).starts_with(kFiles)) {
        size_t request = text.find(kRequest);
        if (request != std::string_view::npos) {
            text = text::trimStart(text.substr(request + kRequest.size()));
        }
    }
    std::string cleaned;
    size_t position = 0;
    while (true) {
        size_t start = text.find("<image ", position);
        size_t end = start == std::string_view::npos ? start : text.find("</image>", start);
        // An opening tag without its closing tag ends the search, and the rest of the text is kept
        // as it is. "look <image a>x</image> here" loses the block but keeps the spaces on both
        // sides.
        if (end == std::string_view::npos) {
            break;
        }
        cleaned.append(text.substr(position, start - position));
        position = end + std::string_view("</image>").size();
    }
    cleaned.append(text.substr(position));
    return std::string(text::trim(cleaned));
}

// Meant for text already cleaned: a prompt that held only an image is empty by then and counts as
// noise. The headings and tags count only at the start, so a prompt that mentions one further on
// is kept.
bool isCodexNoise(std::string_view text) {
    std::string_view trimmed = text::trim(text);
    if (trimmed.empty() || trimmed.starts_with("# AGENTS.md") ||
        trimmed.starts_with("# Global agent instructions")) {
        return true;
    }
    return opensWithTag(trimmed, {"environment_context", "recommended_plugins", "turn_aborted",
                                  "subagent_notification", "user_instructions", "INSTRUCTIONS",
                                  "app-context", "codex_internal_context", "in-app-browser-context",
                                  "chrome_tabs", "ambient_state"});
}

}  // namespace larkspool
