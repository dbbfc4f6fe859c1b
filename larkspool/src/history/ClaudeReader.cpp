// SPDX-License-Identifier: MIT
#include "larkspool/history/ClaudeReader.h"

#include <array>
#include <map>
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


// Reads Claude Code transcripts into sessions of messages and usage counts. For each file,
// beginFile clears the FileState, line fills it one record at a time, and endFile folds it into
// the session with the same id, so several files can feed one session. readClaudeSessions runs the
// walk and then calls finish, which hands the collected sessions over. Text passes a noise filter
// and prepareText before it is kept as a message.
constexpr std::array<std::string_view, 4> kNoisePrefixes = {
    "This session is being continued from a previous conversation",
    "[Request interrupted by user]", "[Request interrupted by user for tool use]", "API Error"};

// What one transcript file gave.
struct FileState {
    std::vector<Message> messages;
    // Held apart until endFile, because a user message with the same text may come later in the
    // file.
    std::vector<Message> queued;
    std::optional<std::string> sessionId;
    std::optional<std::string> workingFolder;
    std::optional<std::string> title;
    Usage usage;
};

// Serves a single walk: finish moves the collected sessions out, so the object isn't meant to be
// used after it.
class ClaudeReader : public TranscriptConsumer {
public:
    ClaudeReader(const ReadOptions& options, const ReaderContext& context)
        : m_options(options), m_context(context) {}

    // Without subagents, only paths of at most two components pass: "project/a.jsonl" is read,
    // "project/a/subagents/b.jsonl" with its four is not.
    bool accepts(std::string_view relative) override {
        if (m_options.includeSubagents) {
            return true;
        }
        size_t components = 1;
        for (char c : relative) {
            components += c == '/' ? 1 : 0;
        }
        return components <= 2;
    }

    void beginFile(const std::string&) override { m_file = FileState(); }

    // Lines that don't parse to an object are passed over without stopping the file.
    void line(std::string_view text) override {
        JsonElement record;
        if (!m_parser.parse(text, record) || !record.is_object()) {
            return;
        }
        // The first id and the first folder seen in a file win, whereas a later ai-title replaces
        // an earlier one.
        if (!m_file.sessionId) {
            if (auto id = json::string(record, "sessionId")) {
                m_file.sessionId = std::string(*id);
            }
        }
        if (!m_file.workingFolder) {
            if (auto cwd = json::string(record, "cwd")) {
                m_file.workingFolder = std::string(*cwd);
            }
        }
        auto type = json::string(record, "type");
        if (!type) {
            return;
        }
        if (*type == "ai-title") {
            if (auto title = json::string(record, "aiTitle")) {
                m_file.title = std::string(*title);
            }
        } else if (*type == "attachment") {
            queuedPrompt(record);
        } else if (*type == "user" || *type == "assistant") {
            conversationRecord(record, *type == "assistant");
        }
    }

    void endFile(const WalkedFile& file) override;

    // The map is keyed by id, so sessions come out in id order.
    ReadResult finish() {
        for (auto& [id, session] : m_sessions) {
            session.updateStartedAt();
            m_result.sessions.push_back(std::move(session));
        }
        return std::move(m_result);
    }

private:
    void account(JsonElement record, bool assistant);
    void conversationRecord(JsonElement record, bool assistant);
    void queuedPrompt(JsonElement record);
    std::optional<std::string> userText(JsonElement record, JsonElement content);

    // Kept as a reference, so the options must outlive the reader; the context is copied.
    const ReadOptions& m_options;
    ReaderContext m_context;
    // Parsed elements and their string views last only until the next line is parsed, which is why
    // what goes into m_file is copied into strings.
    JsonLineParser m_parser;
    std::string m_scratch;
    FileState m_file;
    std::map<std::string, Session> m_sessions;
    ReadResult m_result;
};

// Adds one record to the file's usage. Tool calls are taken from assistant records and their
// results from user records, so the two halves of a call are counted in separate passes through
// here.
void ClaudeReader::account(JsonElement record, bool assistant) {
    auto message = json::member(record, "message");
    auto content = message ? json::array(*message, "content") : std::nullopt;
    Usage& usage = m_file.usage;
    if (assistant) {
        addSaturating(usage.turns, 1);
        // Token counts that are absent or not unsigned integers add zero, while the turn itself
        // still counts.
        if (auto tokens = message ? json::member(*message, "usage") : std::nullopt) {
            addSaturating(usage.inputTokens, json::unsignedOrZero(*tokens, "input_tokens"));
            addSaturating(usage.outputTokens, json::unsignedOrZero(*tokens, "output_tokens"));
            addSaturating(usage.cacheReadTokens,
                          json::unsignedOrZero(*tokens, "cache_read_input_tokens"));
            addSaturating(usage.cacheWriteTokens,
                          json::unsignedOrZero(*tokens, "cache_creation_input_tokens"));
        }
    }
    if (!content) {
        return;
    }
    for (JsonElement item : *content) {
        auto itemType = json::string(item, "type");
        if (assistant && itemType == "tool_use") {
            std::string_view name = json::string(item, "name").value_or("unknown");
            // The buffer is reused between calls and must be cleared even if the item has no
            // input, or the call would be hashed with the previous one's text.
            m_scratch.clear();
            auto input = json::member(item, "input");
            if (input) {
                jsontext::appendCanonical(m_scratch, *input);
            }
            recordToolCall(usage, name, m_scratch);
            if (name == "Bash" && input) {
                if (auto command = json::string(*input, "command")) {
                    recordCommand(usage, *command);
                }
            }
        } else if (!assistant && itemType == "tool_result") {
            if (auto result = json::member(item, "content")) {
                addSaturating(usage.toolResultBytes, jsontext::canonicalLength(*result));
            }
            if (json::isTrue(item, "is_error")) {
                addSaturating(usage.failedCalls, 1);
            }
        }
    }
}

// Finds what the user entered, or nothing if the record should be dropped. Array content gives its
// joined text items; a plain string is kept only if its promptSource is absent, "typed" or
// "queued".
std::optional<std::string> ClaudeReader::userText(JsonElement record, JsonElement content) {
    std::string text;
    if (content.is_array()) {
        text = claudeContentText(content);
    } else if (auto typed = json::asString(content)) {
        auto promptSource = json::string(record, "promptSource");
        if (promptSource && *promptSource != "typed" && *promptSource != "queued") {
            return std::nullopt;
        }
        text = *typed;
    } else {
        return std::nullopt;
    }
    // Slash commands are rebuilt from their tags: name "/plan" with arguments "step one" gives
    // "/plan step one", and trimming removes the space left by missing arguments. This has to
    // precede the noise check, which would drop a text that opens with a command-message tag.
    if (auto command = tagContent(text, "command-name")) {
        std::string prompt = *command + " " + tagContent(text, "command-args").value_or("");
        std::string_view trimmed = text::trim(prompt);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    if (isClaudeNoise(text)) {
        return std::nullopt;
    }
    return text;
}

// Turns a user or assistant record into a stored message. Each early return drops the message
// only; usage added before it stays.
void ClaudeReader::conversationRecord(JsonElement record, bool assistant) {
    if (!m_options.includeSubagents && json::isTrue(record, "isSidechain")) {
        return;
    }
    // Counted before the text filters, because a record with only tool calls or results has no
    // text to keep but still matters for usage. Sidechain records excluded above aren't counted.
    if (m_options.includeUsage) {
        account(record, assistant);
    }
    auto message = json::member(record, "message");
    auto content = message ? json::member(*message, "content") : std::nullopt;
    std::optional<std::string> text;
    if (assistant) {
        if (!m_options.includeAssistant || json::isTrue(record, "isApiErrorMessage") || !content) {
            return;
        }
        text = claudeContentText(*content);
        if (isClaudeNoise(*text)) {
            return;
        }
    } else {
        if (json::isTrue(record, "isMeta") || !content) {
            return;
        }
        text = userText(record, *content);
        if (!text) {
            return;
        }
    }
    // A message needs a readable time, so one without it is dropped rather than stored with a
    // made-up value.
    auto stamp = json::string(record, "timestamp");
    auto time = stamp ? parseTimestamp(*stamp) : std::nullopt;
    if (!time) {
        return;
    }
    auto prepared = prepareText(*text, m_options);
    if (!prepared) {
        return;
    }
    Message stored{std::move(*prepared), std::nullopt, *time, assistant};
    if (assistant) {
        // message is known to be present here, since content could only be found inside it.
        auto model = json::string(*message, "model");
        if (!model) {
            model = json::string(record, "slug");
        }
        // The slug stands in only for a missing model. A name that opens with an angle bracket
        // leaves the stored model unset.
        if (model && !model->starts_with('<')) {
            stored.model = std::string(*model);
        }
    }
    m_file.messages.push_back(std::move(stored));
}

// Keeps queued commands whose origin is a human; other attachments are ignored.
void ClaudeReader::queuedPrompt(JsonElement record) {
    auto attachment = json::member(record, "attachment");
    if (!attachment || json::string(*attachment, "type") != "queued_command") {
        return;
    }
    auto origin = json::member(*attachment, "origin");
    auto prompt = json::string(*attachment, "prompt");
    if (!origin || json::string(*origin, "kind") != "human" || !prompt) {
        return;
    }
    // The attachment's own time is preferred, with the record's time as the fallback.
    auto stamp = json::string(*attachment, "timestamp");
    if (!stamp) {
        stamp = json::string(record, "timestamp");
    }
    auto time = stamp ? parseTimestamp(*stamp) : std::nullopt;
    if (!time || isClaudeNoise(*prompt)) {
        return;
    }
    if (auto prepared = prepareText(*prompt, m_options)) {
        m_file.queued.push_back(Message{std::move(*prepared), std::nullopt, *time, false});
    }
}

void ClaudeReader::endFile(const WalkedFile& file) {
    FileState state = std::move(m_file);
    m_file = FileState();
    // These are views into state.messages, so that vector must not grow while the set is in use.
    // The prompts to keep therefore go into a separate vector first and are appended once the
    // comparing is done.
    std::unordered_set<std::string_view> typed;
    for (const Message& message : state.messages) {
        if (!message.assistant) {
            typed.insert(message.text);
        }
    }
    std::vector<Message> queued;
    for (Message& prompt : state.queued) {
        if (!typed.contains(prompt.text)) {
            queued.push_back(std::move(prompt));
        }
    }
    for (Message& prompt : queued) {
        state.messages.push_back(std::move(prompt));
    }
    // Leaving here means that a file without kept messages creates no session and adds no usage.
    if (state.messages.empty()) {
        return;
    }
    // Without a session id in the records the file name stands in, so "ab12.jsonl" gives
    // "claude-ab12".
    std::string id = "claude-" + state.sessionId.value_or(std::string(fileStem(file.path)));
    recordSource(m_result, file, id);
    // An id met in an earlier file returns the existing session, to which this file's usage and
    // messages are added.
    auto [position, created] = m_sessions.try_emplace(id);
    Session& session = position->second;
    // The project comes from the file that creates the session, while the title comes from the
    // first file that supplies one.
    if (created) {
        session.id = id;
        session.project = state.workingFolder;
        session.source = SessionSource::ClaudeCode;
    }
    if (!session.title && state.title) {
        session.title = prepareTitle(*state.title, m_options);
    }
    session.usage.add(state.usage);
    for (Message& message : state.messages) {
        session.messages.append(std::move(message));
    }
    session.messages.park(m_context.spool);
}

}  // namespace

ReadResult readClaudeSessions(const std::string& claudeHome, const ReadOptions& options,
                              const ReaderContext& context) {
    // The walk must be complete before finish is called. Skipped files are gathered in a separate
    // result and copied over at the end, because finish returns the reader's own.
    ClaudeReader reader(options, context);
    ReadResult walked;
    walkTranscripts(claudeHome + "/projects", options, context.hooks, reader, walked.skippedFiles);
    ReadResult result = reader.finish();
    result.skippedFiles = walked.skippedFiles;
    return result;
}

// Blank text counts as noise. Trimming first lets the prefixes and tags match even behind leading
// white space.
bool isClaudeNoise(std::string_view text) {
    std::string_view trimmed = text::trim(text);
    if (trimmed.empty()) {
        return true;
    }
    for (std::string_view prefix : kNoisePrefixes) {
        if (trimmed.starts_with(prefix)) {
            return true;
        }
    }
    return opensWithTag(trimmed, {"task-notification", "system-reminder", "local-command-stdout",
                                  "command-message", "bash-stdout", "bash-stderr",
                                  "user-prompt-submit-hook"});
}

// Content that isn't an array gives an empty string, which isClaudeNoise then rejects, so an
// assistant record with such content stores no message.
std::string claudeContentText(JsonElement content) {
    return json::joinedTextItems(content, {"text"});
}

}  // namespace larkspool
