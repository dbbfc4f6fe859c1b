// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "larkspool/efficiency/Efficiency.h"
#include "larkspool/efficiency/SipHash.h"

using namespace larkspool;

TEST(CommandLabels, WorkedExamples) {
    struct Case {
        const char* command;
        const char* label;
    } cases[] = {
        {"git status --short", "git status"},
        {"FOO=1 BAR=2 npm test", "npm test"},
        {"cd app && cargo build --release", "cargo build"},
        {"cd app; make", "cd"},
        {"/opt/homebrew/bin/brew install jq", "brew install"},
        {"git -C repo log", "git"},
        {"cargo +nightly build", "cargo"},
        {"./scripts/run.sh --fast", "run.sh"},
        {"PATH=/usr/bin:/bin ls", "bin"},
        {"cat notes.txt | head", "cat"},
        {"env FOO=1 npm test", "env"},
        {"--help", ""},
        {"   ", ""},
        {"tools/ build", ""},
        {"git v1.2.", "git"},
        {"git \u00e9t\u00e9-x", "git \u00e9t\u00e9-x"},
        {"\u2003gh\u00a0pr list", "gh pr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandLabel(c.command), c.label) << c.command;
    }
}

TEST(RecordCommand, CountsLabelsAndWholeFileReaders) {
    Usage usage;
    for (const char* command : {"cat a.txt", "less b", "more c", "git status", "git status", ""}) {
        recordCommand(usage, command);
    }
    EXPECT_EQ(usage.wholeFileReads, 3u);
    EXPECT_EQ(usage.commands["git status"], 2u);
    EXPECT_EQ(usage.commands["cat"], 1u);
    EXPECT_EQ(usage.commands.size(), 4u);
}

TEST(RecordToolCall, RepeatsPollingAndWholeFileReads) {
    Usage usage;
    recordToolCall(usage, "Read", R"({"file_path":"a"})");
    recordToolCall(usage, "Read", R"({"file_path":"a"})");
    EXPECT_EQ(usage.toolCalls, 2u);
    EXPECT_EQ(usage.repeatedCalls, 1u);
    EXPECT_EQ(usage.wholeFileReads, 2u);
    recordToolCall(usage, "Read", R"({"file_path":"a","limit":50})");
    recordToolCall(usage, "Read", R"({"file_path":"limit"})");
    EXPECT_EQ(usage.wholeFileReads, 2u);  // a quoted limit anywhere counts as a range
    recordToolCall(usage, "sleep", "{}");
    recordToolCall(usage, "sleep", "{}");
    EXPECT_EQ(usage.repeatedCalls, 1u);
    recordToolCall(usage, "Sleep", "{}");
    recordToolCall(usage, "Sleep", "{}");
    EXPECT_EQ(usage.repeatedCalls, 2u);
    EXPECT_EQ(usage.tools["Read"], 4u);
    Usage otherFile;
    recordToolCall(otherFile, "Read", R"({"file_path":"a"})");
    EXPECT_EQ(otherFile.repeatedCalls, 0u);
}

TEST(SipHash13, MatchesTheReferenceWithZeroKeys) {
    auto hash = [](std::string_view bytes) {
        SipHash13 h;
        h.write(bytes);
        return h.finish();
    };
    EXPECT_EQ(hash("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(hash("abcdefgh"), 0x3f7b849c0b8e35eaULL);
    SipHash13 split;
    split.write("Read");
    split.writeByte(0xFF);
    split.write(R"({"file_path":"a"})");
    split.writeByte(0xFF);
    EXPECT_EQ(split.finish(), 0x5547808c196764a2ULL);
}

TEST(TopEntries, HighestCountsThenNames) {
    std::unordered_map<std::string, uint64_t> counts;
    const char* names[] = {"j", "i", "h", "g", "f", "e", "Read", "Edit", "Bash", "a"};
    uint64_t values[] = {1, 1, 2, 2, 3, 3, 9, 9, 9, 1};
    for (size_t i = 0; i < 10; ++i) {
        counts[names[i]] = values[i];
    }
    auto top = topEntries(counts);
    ASSERT_EQ(top.size(), 8u);
    EXPECT_EQ(top[0].first, "Bash");
    EXPECT_EQ(top[1].first, "Edit");
    EXPECT_EQ(top[2].first, "Read");
    EXPECT_EQ(top[3].first, "e");
    EXPECT_EQ(top[7].first, "a");
    EXPECT_TRUE(topEntries({}).empty());
}

TEST(EfficiencyRows, SelectionAndLayout) {
    std::vector<Session> sessions(3);
    sessions[0].id = "claude-a";
    sessions[0].usage.turns = 2;
    sessions[0].usage.inputTokens = 10;
    sessions[0].usage.tools = {{"Bash", 14}, {"Read", 9}};
    sessions[0].startedAt = 1709622489;
    sessions[1].id = "claude-b";  // failed calls and result bytes alone do not count
    sessions[1].usage.failedCalls = 3;
    sessions[1].usage.toolResultBytes = 99;
    sessions[2].id = "codex-c";
    sessions[2].source = SessionSource::Codex;
    sessions[2].usage.cacheReadTokens = 5;
    sessions[2].startedAt = NAN;
    auto rows = efficiencyRows(sessions, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(efficiencyJson(rows),
              R"({"format":"larkspool-efficiency/1","sessions":[)"
              R"({"failed_calls":0,"id":"claude-a","repeated_calls":0,"source":"claude-code",)"
              R"("started_at":1709622489.0,"tokens":{"cache_read":0,"cache_write":0,"input":10,)"
              R"("output":0,"reasoning":0},"tool_calls":0,"tool_result_bytes":0,"top_commands":[],)"
              R"("top_tools":[["Bash",14],["Read",9]],"turns":2,"whole_file_reads":0},)"
              R"({"failed_calls":0,"id":"codex-c","repeated_calls":0,"source":"codex",)"
              R"("started_at":null,"tokens":{"cache_read":5,"cache_write":0,"input":0,)"
              R"("output":0,"reasoning":0},"tool_calls":0,"tool_result_bytes":0,"top_commands":[],)"
              R"("top_tools":[],"turns":0,"whole_file_reads":0}]})");
}

TEST(EfficiencyRows, MaskedNamesAndLabelsCountTogether) {
    const std::string aws = "AKIA" + std::string(16, 'Z');
    const std::string github = "ghp_" + std::string(36, 'A');
    std::vector<Session> sessions(1);
    sessions[0].usage.turns = 1;
    Usage& usage = sessions[0].usage;
    recordCommand(usage, "GH_TOKEN=x/" + github + " gh release create");
    recordCommand(usage, "/tmp/" + aws + " --version");
    recordCommand(usage, "git status");
    recordToolCall(usage, aws, "");
    recordToolCall(usage, "Read", "");
    EXPECT_EQ(usage.commands.size(), 3u) << "the tally itself keeps the labels apart";

    auto masked = efficiencyRows(sessions, true);
    ASSERT_EQ(masked.size(), 1u);
    using Entries = std::vector<std::pair<std::string, uint64_t>>;
    EXPECT_EQ(masked[0].topCommands, (Entries{{"[redacted-secret]", 2}, {"git status", 1}}));
    EXPECT_EQ(masked[0].topTools, (Entries{{"Read", 1}, {"[redacted-secret]", 1}}));

    auto plain = efficiencyRows(sessions, false);
    EXPECT_EQ(plain[0].topCommands, (Entries{{aws, 1}, {github, 1}, {"git status", 1}}));
    EXPECT_EQ(plain[0].topTools, (Entries{{aws, 1}, {"Read", 1}}));
}
