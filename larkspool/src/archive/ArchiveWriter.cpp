// SPDX-License-Identifier: MIT
#include "larkspool/archive/ArchiveWriter.h"

#include <time.h>

#include <algorithm>

#include <fmt/format.h>

#include "diskcore/foundation/JsonWriter.h"
#include "larkspool/efficiency/Efficiency.h"
#include "larkspool/json/JsonText.h"
#include "larkspool/records/Counting.h"
#include "larkspool/records/MessageSpool.h"
#include "larkspool/text/UnicodeText.h"

namespace larkspool {

namespace {

// Turns sessions into the entries of one ZIP archive: conversations, optional efficiency rows, a
// manifest and a README. writeArchive drives the work. It streams conversations through
// writeConversations, where buildConversation shapes a session into a chain of nodes and
// writeConversation puts it into JSON, and it builds the smaller entries as whole strings.
// conversationTitle serves both the conversations and the manifest, so their titles agree. Entries
// are written one after another, so startEntry, the writes and finishEntry must keep that order,
// with finish() last.
constexpr std::string_view kReadme =
    "This archive was produced by larkspool from Claude Code and Codex sessions\n"
    "stored on one machine.\n"
    "\n"
    "  conversations.json   Your prompts and the assistant's replies, in the same\n"
    "                       shape as a ChatGPT data export. Upload this archive to\n"
    "                       Tidemark exactly as it is; do not unzip it first.\n"
    "  larkspool.json       What was packed, from which source, and with which\n"
    "                       options.\n"
    "  efficiency.json      Token and tool accounting per session: what each one\n"
    "                       cost, which calls repeated, which failed. This is what\n"
    "                       the report's efficiency findings are built from.\n"
    "\n"
    "Tool calls, tool output, reasoning traces, file contents, and attachments were\n"
    "never read into this archive. Credential-shaped tokens are masked unless the\n"
    "archive was built with --no-redact.\n"
    "\n"
    "Tidemark analyses the archive in your browser. Nothing in it is uploaded to\n"
    "an application server.\n";

// With more messages than this, index 1000000 exists and its id needs a seventh digit, so text
// order and index order part ways.
constexpr uint64_t kSixDigitNodes = 1'000'000;

std::string nodeId(size_t index) {
    // Pads to at least six digits: index 42 gives "n000042" and 1000000 gives "n1000000". Up to
    // "n999999" the ids sort as text in index order.
    return fmt::format("n{:06}", index);
}

void writeDouble(diskcore::JsonWriter& writer, double value) {
    // raw() inserts the text as it stands, so formatDouble has to return a valid JSON number.
    writer.raw(jsontext::formatDouble(value));
}

void writeConversation(diskcore::JsonWriter& writer, const Conversation& conversation) {
    // Begin and end calls must balance by hand. A missing model or project is left out, while a
    // missing parent or message is written as null.
    writer.beginObject().field("id", conversation.id).field("title", conversation.title);
    writer.key("create_time");
    writeDouble(writer, conversation.createTime);
    writer.key("update_time");
    writeDouble(writer, conversation.updateTime);
    writer.field("current_node", conversation.currentNode);
    if (conversation.defaultModelSlug) {
        writer.field("default_model_slug", *conversation.defaultModelSlug);
    }
    writer.key("mapping").beginObject();
    // The mapping is an object keyed by node id, so ids must be unique within a conversation; the
    // id is repeated inside the node.
    for (const ConversationNode& node : conversation.mapping) {
        writer.key(node.id).beginObject().field("id", node.id).key("parent");
        node.parent ? writer.value(*node.parent) : writer.null();
        writer.key("message");
        if (!node.message) {
            writer.null().endObject();
            continue;
        }
        const NodeMessage& message = *node.message;
        writer.beginObject().field("id", message.id);
        writer.key("author").beginObject().field("role", message.assistant ? "assistant" : "user");
        writer.endObject().key("create_time");
        writeDouble(writer, message.createTime);
        writer.key("content").beginObject().field("content_type", "text").key("parts");
        writer.beginArray().value(message.text).endArray().endObject();
        writer.key("metadata").beginObject();
        if (message.modelSlug) {
            writer.field("model_slug", *message.modelSlug);
        }
        // Closes metadata, the message and the node, in that order. Without a model, metadata is
        // an empty object.
        writer.endObject().endObject().endObject();
    }
    writer.endObject().key("larkspool").beginObject().field("source", conversation.source);
    if (conversation.project) {
        writer.field("project", *conversation.project);
    }
    writer.endObject().endObject();
}

}  // namespace

double systemClock() {
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds since the Unix epoch with a fraction: 5 seconds and 500000000 nanoseconds give 5.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<Conversation> buildConversation(const Session& session, const MessageSpool* spool) {
    // An empty session gives no conversation; the back() calls below rely on this.
    if (session.messages.empty()) {
        return std::nullopt;
    }
    std::vector<Message> messages = session.messages.sorted(spool);
    Conversation conversation;
    conversation.id = session.id;
    conversation.title = conversationTitle(session);
    conversation.project = session.project;
    conversation.source = sourceName(session.source);
    conversation.createTime = session.startedAt;
    // The messages are sorted by now, so the last one sets the update time. The loop below moves
    // their text out, so it can't be read from messages afterwards.
    conversation.updateTime = messages.back().time;
    conversation.mapping.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        Message& message = messages[i];
        ConversationNode node;
        node.id = nodeId(i);
        // A node's parent is the node before it, which makes the mapping a single chain; the first
        // node has none.
        if (i > 0) {
            node.parent = conversation.mapping.back().id;
        }
        node.message = NodeMessage{session.id + "-" + node.id, message.assistant, message.time,
                                   std::move(message.text), message.model};
        // Later messages overwrite earlier ones, so the last message that names a model decides
        // the default.
        if (message.model) {
            conversation.defaultModelSlug = message.model;
        }
        conversation.mapping.push_back(std::move(node));
    }
    // Must be taken before the sort, after which the last element would be "n999999" instead of
    // the final message.
    conversation.currentNode = conversation.mapping.back().id;
    // Puts the nodes in text order of their ids, where "n1000000" falls between "n100000" and
    // "n100001". Parent links hold ids rather than positions, so the chain is unaffected.
    if (messages.size() > kSixDigitNodes) {
        std::stable_sort(conversation.mapping.begin(), conversation.mapping.end(),
                         [](const auto& a, const auto& b) { return a.id < b.id; });
    }
    return conversation;
}

std::string conversationTitle(const Session& session) {
    if (session.title) {
        // A title that trims to nothing counts as missing. The first prompt's title comes next,
        // then the source's display name plus " session".
        std::string_view own = text::trim(*session.title);
        if (!own.empty()) {
            return std::string(own);
        }
    }
    const auto& line = session.messages.firstPromptTitle();
    if (line && !line->empty()) {
        return *line;
    }
    return std::string(displayName(session.source)) + " session";
}

Manifest buildManifest(const std::vector<Session>& sessions, const ReadOptions& options,
                       double clockReading) {
    Manifest manifest;
    // A clock reading before the epoch is recorded as 0.0.
    manifest.generatedAt = clockReading < 0 ? 0.0 : clockReading;
    manifest.options = options;
    // Indexed below by the numeric value of SessionSource, so the rows must follow the enum's
    // order and a new source needs a row here.
    SourceTotals bySource[2] = {{sourceName(SessionSource::ClaudeCode)},
                                {sourceName(SessionSource::Codex)}};
    for (const Session& session : sessions) {
        uint64_t prompts = session.messages.prompts();
        uint64_t messages = session.messages.size();
        addSaturating(manifest.sessions, 1);
        addSaturating(manifest.prompts, prompts);
        addSaturating(manifest.messages, messages);
        // 0.0 stands for not set yet, and manifestJson leaves the field out on the same value.
        if (manifest.earliest == 0.0 || session.startedAt < manifest.earliest) {
            manifest.earliest = session.startedAt;
        }
        if (session.lastActivity() > manifest.latest) {
            manifest.latest = session.lastActivity();
        }
        SourceTotals& totals = bySource[static_cast<size_t>(session.source)];
        addSaturating(totals.sessions, 1);
        addSaturating(totals.prompts, prompts);
        addSaturating(totals.messages, messages);
        manifest.summaries.push_back(SessionSummary{session.id, sourceName(session.source),
                                                    conversationTitle(session), session.project,
                                                    session.startedAt, session.lastActivity(),
                                                    prompts, messages});
    }
    for (const SourceTotals& totals : bySource) {
        if (totals.sessions > 0) {
            manifest.bySource.push_back(totals);
        }
    }
    return manifest;
}

std::string manifestJson(const Manifest& manifest) {
    std::string out;
    jsontext::PrettyWriter writer(out);
    writer.beginObject()
        .field("format", "larkspool/1")
        .field("tool", "larkspool")
        .field("tool_version", kToolVersion)
        .field("generated_at", manifest.generatedAt);
    const ReadOptions& options = manifest.options;
    writer.key("options")
        .beginObject()
        .field("include_usage", options.includeUsage)
        .field("include_assistant", options.includeAssistant)
        .field("include_subagents", options.includeSubagents)
        .field("include_history", options.includeHistory)
        .field("redacted", options.redact)
        .key("max_message_chars");
    // No limit is written as null, so the key is present either way.
    options.maxMessageChars ? writer.value(*options.maxMessageChars) : writer.null();
    writer.endObject();
    writer.key("totals")
        .beginObject()
        .field("sessions", manifest.sessions)
        .field("prompts", manifest.prompts)
        .field("messages", manifest.messages);
    if (manifest.earliest != 0.0) {
        writer.field("earliest", manifest.earliest);
    }
    if (manifest.latest != 0.0) {
        writer.field("latest", manifest.latest);
    }
    writer.endObject().key("by_source").beginArray();
    for (const SourceTotals& totals : manifest.bySource) {
        writer.beginObject()
            .field("source", totals.source)
            .field("sessions", totals.sessions)
            .field("prompts", totals.prompts)
            .field("messages", totals.messages)
            .endObject();
    }
    writer.endArray().key("sessions").beginArray();
    for (const SessionSummary& summary : manifest.summaries) {
        writer.beginObject()
            .field("id", summary.id)
            .field("source", summary.source)
            .field("title", summary.title);
        if (summary.project) {
            writer.field("project", *summary.project);
        }
        writer.field("created_at", summary.createdAt)
            .field("updated_at", summary.updatedAt)
            .field("prompts", summary.prompts)
            .field("messages", summary.messages)
            .endObject();
    }
    writer.endArray().endObject();
    return out;
}

std::string_view readmeText() {
    return kReadme;
}

void writeConversations(ZipWriter& zip, const std::vector<Session>& sessions,
                        const MessageSpool* spool) {
    // The sink passes chunks straight to the open ZIP entry, so the caller must have started one.
    // Conversations are built and dropped one by one, which avoids holding the JSON of the whole
    // archive in memory.
    diskcore::JsonWriter writer(false, [&zip](std::string_view chunk) { zip.write(chunk); });
    writer.beginArray();
    for (const Session& session : sessions) {
        if (auto conversation = buildConversation(session, spool)) {
            writeConversation(writer, *conversation);
        }
    }
    writer.endArray();
    // Hands over what the writer still buffers; without it the entry could end before the closing
    // bracket.
    writer.flush();
}

void writeArchive(ZipWriter& zip, const std::vector<Session>& sessions,
                  const ReadOptions& options, const MessageSpool* spool, const Clock& clock) {
    // One reading stamps the entries alike. The clock is read again for the manifest's
    // generated_at, so the two can differ.
    DosTime time = dosTimeOf(clock());
    zip.startEntry("conversations.json", time);
    writeConversations(zip, sessions, spool);
    zip.finishEntry();
    std::vector<EfficiencyRow> rows = efficiencyRows(sessions, options.redact);
    // The entry is left out altogether when there are no rows, so a reader of the archive can't
    // count on it.
    if (!rows.empty()) {
        zip.startEntry("efficiency.json", time);
        zip.write(efficiencyJson(rows));
        zip.finishEntry();
    }
    Manifest manifest = buildManifest(sessions, options, clock());
    zip.startEntry("larkspool.json", time);
    zip.write(manifestJson(manifest));
    zip.finishEntry();
    zip.startEntry("README.txt", time);
    zip.write(readmeText());
    zip.finishEntry();
    zip.finish();
}

}  // namespace larkspool
