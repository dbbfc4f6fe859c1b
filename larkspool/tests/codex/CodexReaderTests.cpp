// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "larkspool/codex/CodexReader.h"
#include "support/Fixtures.h"

using namespace larkspool;
using test::jsonLines;

namespace {

std::string meta(std::string_view id, std::string_view extra = "") {
    return fmt::format(R"({{"type":"session_meta","timestamp":"2024-03-05T08:00:00Z","payload":{{"id":"{}","cwd":"/w"{}}}}})",
                       id, extra);
}

std::string item(std::string_view role, std::string_view text, std::string_view id = "",
                 std::string_view time = "2024-03-05T08:00:01Z") {
    std::string idField = id.empty() ? "" : fmt::format(R"("id":"{}",)", id);
    return fmt::format(R"({{"type":"response_item","timestamp":"{}","payload":{{"type":"message",{}"role":"{}","content":[{{"type":"input_text","text":{}}}]}}}})",
                       time, idField, role, text);
}

}  // namespace

TEST(CodexReader, MessagesModelsAndInjectedContext) {
    test::TestFolder folder;
    folder.write("sessions/2024/03/05/rollout-a.jsonl", jsonLines({
        meta("c1"),
        item("user", R"("<environment_context>cwd</environment_context>")"),
        item("user", R"("# AGENTS.md instructions")"),
        item("assistant", R"("before any model")", "", "2024-03-05T08:00:02Z"),
        R"({"type":"turn_context","timestamp":"2024-03-05T08:00:02Z","payload":{"model":"gpt-5"}})",
        item("user", R"("# Files mentioned by the user:\n- a.c\n## My request:   fix it")", "m1", "2024-03-05T08:00:03Z"),
        item("user", R"("# Files mentioned by the user:\n- a.c\n## My request:   fix it")", "m1", "2024-03-05T08:00:03Z"),
        item("user", R"("look <image name=x>data</image> here")", "", "2024-03-05T08:00:04Z"),
        item("assistant", R"("done")", "", "2024-03-05T08:00:05Z"),
        item("system", R"("ignored")"),
        R"({"type":"response_item","timestamp":"2024-03-05T08:00:06Z"})",
    }));
    folder.write("session_index.jsonl", jsonLines({R"({"id":"c1","thread_name":"Old name"})",
                                                    R"({"id":"c1","thread_name":"Fix it"})",
                                                    "broken"}));
    ReadResult result = readCodexSessions(folder.root(), ReadOptions());
    ASSERT_EQ(result.sessions.size(), 1u);
    const Session& session = result.sessions[0];
    EXPECT_EQ(session.id, "codex-c1");
    EXPECT_EQ(session.title, std::optional<std::string>("Fix it"));
    EXPECT_EQ(session.project, std::optional<std::string>("/w"));
    EXPECT_EQ(test::messageTexts(session, true), (std::vector<std::string>{"A:before any model", "U:fix it",
                                                        "U:look  here", "A:done@gpt-5"}));
    ReadOptions strict;
    strict.modifiedBefore = 4e9;
    strict.includeHistory = false;
    EXPECT_FALSE(readCodexSessions(folder.root(), strict).sessions[0].title);
}

TEST(CodexReader, CompactionsRecoverLostPromptsOnce) {
    test::TestFolder folder;
    auto history = [](std::vector<std::string> prompts) {
        std::string items;
        for (const std::string& prompt : prompts) {
            items += fmt::format(R"({}{{"type":"message","role":"user","content":[{{"type":"input_text","text":"{}"}}]}})",
                                 items.empty() ? "" : ",", prompt);
        }
        return fmt::format(R"({{"type":"compacted","timestamp":"2024-03-05T09:00:00Z","payload":{{"replacement_history":[{}]}}}})",
                           items);
    };
    folder.write("archived_sessions/r.jsonl", jsonLines({
        meta("c2"),
        item("user", R"("one")"),
        item("user", R"("two")"),
        history({"one", "two", "lost", "lost", "<environment_context>x"}),
    }));
    ReadResult result = readCodexSessions(folder.root(), ReadOptions());
    ASSERT_EQ(result.sessions.size(), 1u);
    EXPECT_EQ(test::messageTexts(result.sessions[0]), (std::vector<std::string>{"U:one", "U:two", "U:lost"}));
    EXPECT_EQ(result.sessions[0].messages.lastTime(), 1709629200.0);
}

TEST(CodexReader, TokensToolsAndCommands) {
    test::TestFolder folder;
    auto tokenLine = [](int input) {
        return R"({"type":"event_msg","timestamp":"t","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
               std::to_string(input) +
               R"(,"output_tokens":2,"cached_input_tokens":3,"cache_write_input_tokens":4,"reasoning_output_tokens":5}}}})";
    };
    folder.write("sessions/r.jsonl", jsonLines({
        meta("c3"),
        item("user", R"("run it")"),
        R"({"type":"response_item","timestamp":"t","payload":{"type":"function_call","name":"shell","arguments":{"cmd":"ls -la\\n"}}})",
        R"({"type":"response_item","timestamp":"t","payload":{"type":"function_call","name":"shell","arguments":"{\"cmd\":\"git status\"}"}})",
        R"({"type":"response_item","timestamp":"t","payload":{"type":"custom_tool_call","input":{"cmd":"  "}}})",
        R"({"type":"response_item","timestamp":"t","payload":{"type":"function_call_output","output":"abc"}})",
        R"({"type":"event_msg","timestamp":"t","payload":{"type":"token_count","info":null}})",
        tokenLine(100),
        tokenLine(250),
    }));
    ReadResult result = readCodexSessions(folder.root(), ReadOptions());
    const Usage& usage = result.sessions[0].usage;
    EXPECT_EQ(usage.turns, 2u);
    EXPECT_EQ(usage.inputTokens, 250u);
    EXPECT_EQ(usage.cacheReadTokens, 3u);
    EXPECT_EQ(usage.cacheWriteTokens, 4u);
    EXPECT_EQ(usage.reasoningTokens, 5u);
    EXPECT_EQ(usage.toolCalls, 3u);
    EXPECT_EQ(usage.tools.at("unknown"), 1u);
    EXPECT_EQ(usage.toolResultBytes, 5u);
    ASSERT_EQ(usage.commands.size(), 1u);  // the quoted arguments string holds no command
    EXPECT_EQ(usage.commands.at("ls"), 1u);
    EXPECT_TRUE(usage.callFingerprints.empty());
    ReadOptions noUsage;
    noUsage.includeUsage = false;
    EXPECT_EQ(readCodexSessions(folder.root(), noUsage).sessions[0].usage.inputTokens, 0u);
}

TEST(CodexReader, SubagentsDuplicatesAndFallbackIds) {
    test::TestFolder folder;
    folder.write("sessions/a/one.jsonl", jsonLines({meta("same"), item("user", R"("first")")}));
    folder.write("sessions/b/two.jsonl", jsonLines({meta("same"), item("user", R"("second")")}));
    folder.write("sessions/c/agent.jsonl",
                 jsonLines({meta("sub", R"(,"thread_source":"subagent")"), item("user", R"("helper")")}));
    folder.write("sessions/d/rollout-x.jsonl", jsonLines({item("user", R"("no meta")")}));
    folder.write("sessions/e/noise.jsonl",
                 jsonLines({meta("n"), item("user", R"("<user_instructions>x")")}));
    ReadResult plain = readCodexSessions(folder.root(), ReadOptions());
    std::multiset<std::string> ids;
    for (const Session& session : plain.sessions) {
        ids.insert(session.id);
    }
    EXPECT_EQ(ids, (std::multiset<std::string>{"codex-same", "codex-same", "codex-rollout-x"}));
    ReadOptions withSubagents;
    withSubagents.includeSubagents = true;
    EXPECT_EQ(readCodexSessions(folder.root(), withSubagents).sessions.size(), 4u);
}

TEST(CodexText, CleaningAndNoise) {
    EXPECT_EQ(cleanCodexPrompt("  # Files mentioned by the user:\n- x\n## My request:\n  fix it  "),
              "fix it");
    EXPECT_EQ(cleanCodexPrompt("# Files mentioned by the user:\n- x\nno request"),
              "# Files mentioned by the user:\n- x\nno request");
    EXPECT_EQ(cleanCodexPrompt("a <image x>1</image>b<image y>2</image> c"), "a b c");
    EXPECT_EQ(cleanCodexPrompt("a <image x>unclosed"), "a <image x>unclosed");
    EXPECT_TRUE(isCodexNoise("<turn_aborted>"));
    EXPECT_TRUE(isCodexNoise("# Global agent instructions\n..."));
    EXPECT_FALSE(isCodexNoise("<b>text</b>"));
}
