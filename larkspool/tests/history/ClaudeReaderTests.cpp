// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "larkspool/history/ClaudeReader.h"
#include "larkspool/records/MessageSpool.h"
#include "support/Fixtures.h"

using namespace larkspool;
using test::jsonLines;

namespace {

std::string user(std::string_view content, std::string_view extra = "",
                 std::string_view time = "2024-03-05T07:08:09Z") {
    return fmt::format(R"({{"type":"user","sessionId":"s1","timestamp":"{}",{}"message":{{"role":"user","content":{}}}}})",
                       time, extra, content);
}

std::string assistant(std::string_view content, std::string_view extra = "",
                      std::string_view time = "2024-03-05T07:08:10Z") {
    return fmt::format(R"({{"type":"assistant","sessionId":"s1","timestamp":"{}",{}"message":{{"model":"claude-x","content":{}}}}})",
                       time, extra, content);
}

ReadResult readOne(const std::string& content, ReadOptions options = {}) {
    test::TestFolder folder;
    folder.write("projects/p/s1.jsonl", content);
    return readClaudeSessions(folder.root(), options);
}

}  // namespace

TEST(ClaudeReader, PromptsRepliesAndTheirFilters) {
    ReadResult result = readOne(jsonLines({
        user(R"("typed prompt")"),
        user(R"("no source")", R"("promptSource":"typed",)"),
        user(R"("from a hook")", R"("promptSource":"hook",)"),
        user(R"("meta prompt")", R"("isMeta":true,)"),
        user(R"("<command-message>review</command-message>\n<command-name>/review</command-name>\n<command-args>src</command-args>")"),
        user(R"("<command-name>/clear</command-name>")"),
        user(R"("<system-reminder>noise</system-reminder>")"),
        user(R"("[Request interrupted by user]")"),
        user(R"([{"type":"tool_result","content":"out"}])"),
        user(R"([{"type":"text","text":"array one"},{"type":"image"},{"type":"text","text":"array two"}])"),
        user(R"("bad time")", "", "yesterday"),
        assistant(R"([{"type":"text","text":"a reply"},{"type":"thinking","thinking":"hidden"}])"),
        assistant(R"([{"type":"text","text":"API Error: 500"}])"),
        assistant(R"([{"type":"text","text":"failed"}])", R"("isApiErrorMessage":true,)"),
        assistant(R"([{"type":"text","text":"side"}])", R"("isSidechain":true,)"),
        R"({"type":"ai-title","aiTitle":"first title"})",
        R"({"type":"ai-title","aiTitle":"Better title"})",
        "not json",
        "[1,2]",
    }));
    ASSERT_EQ(result.sessions.size(), 1u);
    const Session& session = result.sessions[0];
    EXPECT_EQ(session.id, "claude-s1");
    EXPECT_EQ(session.title, std::optional<std::string>("Better title"));
    EXPECT_EQ(test::messageTexts(session),
              (std::vector<std::string>{"U:typed prompt", "U:no source", "U:/review src",
                                        "U:/clear", "U:array one\narray two", "A:a reply"}));
    EXPECT_EQ(result.sourceFiles, 1u);
    EXPECT_EQ(result.sources[0].session, "claude-s1");
}

TEST(ClaudeReader, CommandWithoutArgumentsAndModels) {
    ReadResult result = readOne(jsonLines({
        user(R"("<command-name>/review</command-name>")"),
        R"({"type":"assistant","timestamp":"2024-03-05T07:08:11Z","slug":"from-slug","message":{"content":[{"type":"text","text":"slugged"}]}})",
        R"({"type":"assistant","timestamp":"2024-03-05T07:08:12Z","message":{"model":"<synthetic>","content":[{"type":"text","text":"synthetic"}]}})",
    }));
    auto messages = result.sessions[0].messages.sorted();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "/review");
    EXPECT_EQ(messages[1].model, std::optional<std::string>("from-slug"));
    EXPECT_FALSE(messages[2].model);
}

TEST(ClaudeReader, UsageAccounting) {
    ReadResult result = readOne(jsonLines({
        assistant(R"([{"type":"tool_use","name":"Bash","input":{"command":"git status"}},{"type":"tool_use","name":"Read","input":{"file_path":"a"}},{"type":"tool_use","input":{}}])"),
        R"({"type":"assistant","isApiErrorMessage":true,"timestamp":"2024-03-05T07:08:11Z","message":{"usage":{"input_tokens":10,"output_tokens":-3,"cache_read_input_tokens":2.5,"cache_creation_input_tokens":4},"content":[]}})",
        user(R"([{"type":"tool_result","content":[{"type":"text","text":"ab"}],"is_error":true},{"type":"tool_result"}])"),
        user(R"("prompt")"),
    }));
    const Usage& usage = result.sessions[0].usage;
    EXPECT_EQ(usage.turns, 2u);
    EXPECT_EQ(usage.inputTokens, 10u);
    EXPECT_EQ(usage.outputTokens, 0u);
    EXPECT_EQ(usage.cacheReadTokens, 0u);
    EXPECT_EQ(usage.cacheWriteTokens, 4u);
    EXPECT_EQ(usage.toolCalls, 3u);
    EXPECT_EQ(usage.tools.at("unknown"), 1u);
    EXPECT_EQ(usage.commands.at("git status"), 1u);
    EXPECT_EQ(usage.wholeFileReads, 1u);
    EXPECT_EQ(usage.failedCalls, 1u);
    EXPECT_EQ(usage.toolResultBytes, std::string(R"([{"text":"ab","type":"text"}])").size());
    ReadOptions noUsage;
    noUsage.includeUsage = false;
    ReadResult without = readOne(jsonLines({assistant(R"([{"type":"text","text":"x"}])")}), noUsage);
    EXPECT_EQ(without.sessions[0].usage.turns, 0u);
}

TEST(ClaudeReader, QueuedPromptsAndTheirDuplicates) {
    auto queued = [](std::string_view prompt, std::string_view kind = "human") {
        return fmt::format(R"({{"type":"attachment","timestamp":"2024-03-05T07:09:00Z","attachment":{{"type":"queued_command","prompt":"{}","origin":{{"kind":"{}"}}}}}})",
                           prompt, kind);
    };
    ReadResult result = readOne(jsonLines({
        user(R"("same text")"),
        queued("same text"),
        queued("queued only"),
        queued("queued only"),
        queued("from the system", "system"),
    }));
    EXPECT_EQ(test::messageTexts(result.sessions[0]),
              (std::vector<std::string>{"U:same text", "U:queued only", "U:queued only"}));
}

TEST(ClaudeReader, SessionsAcrossFilesAndSubagents) {
    test::TestFolder folder;
    folder.write("projects/p/s1.jsonl", jsonLines({user(R"("parent prompt")")}));
    folder.write("projects/p/s1/subagents/agent-1.jsonl",
                 jsonLines({user(R"("subagent prompt")", R"("isSidechain":true,)",
                                 "2024-03-05T07:10:00Z")}));
    folder.write("projects/q/named-by-file.jsonl",
                 R"({"type":"user","timestamp":"2024-01-01T00:00:00Z","cwd":"/q","message":{"content":"no id"}})");
    folder.write("projects/q/empty.jsonl", "{\"type\":\"summary\"}\n");
    ReadResult plain = readClaudeSessions(folder.root(), ReadOptions());
    ASSERT_EQ(plain.sessions.size(), 2u);
    EXPECT_EQ(plain.sessions[0].id, "claude-named-by-file");
    EXPECT_EQ(plain.sessions[0].project, std::optional<std::string>("/q"));
    EXPECT_EQ(plain.sessions[0].startedAt, 1704067200.0);
    EXPECT_EQ(test::messageTexts(plain.sessions[1]), std::vector<std::string>{"U:parent prompt"});
    EXPECT_EQ(plain.sourceFiles, 2u);

    ReadOptions withSubagents;
    withSubagents.includeSubagents = true;
    test::TestFolder spoolFolder;
    MessageSpool spool(spoolFolder.root());
    ReadResult all = readClaudeSessions(folder.root(), withSubagents, {&spool, nullptr});
    ASSERT_EQ(all.sessions.size(), 2u);
    auto merged = all.sessions[1].messages.sorted(&spool);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[1].text, "subagent prompt");
    EXPECT_EQ(all.sourceFiles, 3u);
    EXPECT_EQ(all.sources.size(), 3u);
}

TEST(ClaudeReader, TitlesAreMaskedLikeMessages) {
    std::string key = "ghp_" + std::string(36, 'a');
    ReadResult result = readOne(jsonLines({
        user(R"("hello")"),
        R"({"type":"ai-title","aiTitle":"Rotate )" + key + R"("})",
    }));
    EXPECT_EQ(result.sessions[0].title, std::optional<std::string>("Rotate [redacted-secret]"));
    ReadOptions open;
    open.redact = false;
    EXPECT_EQ(readOne(jsonLines({user(R"("hello")"),
                                 R"({"type":"ai-title","aiTitle":"Rotate )" + key + R"("})"}),
                      open)
                  .sessions[0]
                  .title,
              std::optional<std::string>("Rotate " + key));
}

TEST(ClaudeReader, InvalidUtf8KeepsEarlierLinesButNotTheSource) {
    ReadResult result = readOne(user(R"("before")") + "\n" + "{\"bad\":\"\xff\"}\n" +
                                user(R"("after")") + "\n");
    ASSERT_EQ(result.sessions.size(), 1u);
    EXPECT_EQ(test::messageTexts(result.sessions[0]), std::vector<std::string>{"U:before"});
    EXPECT_TRUE(result.sources.empty());
    EXPECT_EQ(result.sourceFiles, 0u);
    EXPECT_EQ(result.skippedFiles, 1u);
}

TEST(ClaudeNoise, Prefixes) {
    for (const char* text : {"  ", "This session is being continued from a previous conversation.",
                             "<task-notification>x", " <bash-stdout>", "API Error 529",
                             "[Request interrupted by user for tool use]"}) {
        EXPECT_TRUE(isClaudeNoise(text)) << text;
    }
    for (const char* text : {"<b>bold</b>", "api error", "The API Error was"}) {
        EXPECT_FALSE(isClaudeNoise(text)) << text;
    }
}
