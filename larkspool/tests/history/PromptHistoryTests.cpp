// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "larkspool/history/PromptHistory.h"
#include "larkspool/records/MessageSpool.h"
#include "support/TestFolder.h"

using namespace larkspool;
using test::jsonLines;

namespace {

Session transcriptSession(std::string id, SessionSource source, std::vector<std::string> prompts) {
    Session session;
    session.id = std::move(id);
    session.source = source;
    double time = 1000;
    for (std::string& prompt : prompts) {
        session.messages.append(Message{std::move(prompt), std::nullopt, time++, false});
    }
    session.updateStartedAt();
    return session;
}

}  // namespace

TEST(PromptHistory, ClaudeEntriesAndPastedTexts) {
    test::TestFolder folder;
    folder.write("history.jsonl", jsonLines({
        R"({"display":"look at this","pastedContents":{"2":{"content":"second"},"1":{"content":"first"},"3":{"id":5}},"timestamp":1700000000000,"sessionId":"s","project":"/p"})",
        R"({"display":"string time","timestamp":"1700000000000","sessionId":"s"})",
        R"({"display":"no session","timestamp":1})",
        "[]",
    }));
    auto entries = readHistoryEntries(folder.root(), SessionSource::ClaudeCode);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "look at this\nfirst\nsecond");
    EXPECT_EQ(entries[0].time, 1700000000.0);
    EXPECT_EQ(entries[0].project, std::optional<std::string>("/p"));
    EXPECT_TRUE(readHistoryEntries(folder.path("missing"), SessionSource::ClaudeCode).empty());
}

TEST(PromptHistory, MergesIntoKnownSessionsAndRebuildsPrunedOnes) {
    test::TestFolder folder;
    folder.write("history.jsonl", jsonLines({
        R"({"session_id":"known","text":"  already here  ","ts":5})",
        R"({"session_id":"known","text":"lost prompt","ts":2})",
        R"({"session_id":"gone","text":"second","ts":300})",
        R"({"session_id":"gone","text":"first","ts":200})",
        R"({"session_id":"gone","text":"first","ts":250})",
        R"({"session_id":"blank","text":"   ","ts":1})",
    }));
    test::TestFolder spoolFolder;
    MessageSpool spool(spoolFolder.root());
    std::vector<Session> sessions;
    sessions.push_back(transcriptSession("codex-known", SessionSource::Codex, {"already here"}));
    sessions.back().messages.park(&spool);
    sessions.push_back(transcriptSession("claude-gone", SessionSource::ClaudeCode, {"other source"}));
    TitleIndex titles = {{"gone", "Gone thread"}};
    auto counts = mergePromptHistory(sessions, folder.root(), SessionSource::Codex, titles,
                                     ReadOptions(), &spool);
    EXPECT_EQ(counts.prompts, 3u);
    EXPECT_EQ(counts.prunedSessions, 1u);
    ASSERT_EQ(sessions.size(), 3u);
    auto known = sessions[0].messages.sorted(&spool);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].text, "lost prompt");
    EXPECT_EQ(sessions[0].startedAt, 2.0);
    const Session& pruned = sessions[2];
    EXPECT_EQ(pruned.id, "codex-gone");
    EXPECT_EQ(pruned.title, std::optional<std::string>("Gone thread"));
    EXPECT_EQ(pruned.messages.size(), 2u);
    EXPECT_EQ(pruned.startedAt, 200.0);
    EXPECT_EQ(sessions[1].messages.size(), 1u);  // the other source is untouched
}

TEST(PromptHistory, PrunedClaudeSessionsHaveNoTitleAndMaskedText) {
    test::TestFolder folder;
    std::string key = "sk-" + std::string(30, 'k');
    folder.write("history.jsonl", jsonLines({
        R"({"display":"use )" + key + R"(","timestamp":1700000000000,"sessionId":"p"})",
    }));
    std::vector<Session> sessions;
    auto counts = mergePromptHistory(sessions, folder.root(), SessionSource::ClaudeCode, {},
                                     ReadOptions());
    EXPECT_EQ(counts.prunedSessions, 1u);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0].title);
    EXPECT_EQ(sessions[0].messages.sorted()[0].text, "use [redacted-secret]");
}
