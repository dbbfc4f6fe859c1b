// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>

#include "larkspool/archive/ArchiveWriter.h"
#include "diskcore/archive/ZipWriter.h"
#include "support/TestFolder.h"

using namespace larkspool;

namespace {

Session session(std::string id, SessionSource source, std::vector<Message> messages) {
    Session s;
    s.id = std::move(id);
    s.source = source;
    for (Message& message : messages) {
        s.messages.append(std::move(message));
    }
    s.updateStartedAt();
    return s;
}

Message user(std::string text, double time) {
    return Message{std::move(text), std::nullopt, time, false};
}

Message reply(std::string text, double time, std::optional<std::string> model) {
    return Message{std::move(text), std::move(model), time, true};
}

std::string writeZip(const test::TestFolder& folder, const std::vector<Session>& sessions,
                     const ReadOptions& options, double now) {
    std::string path = folder.path("a.zip");
    diskcore::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ZipWriter zip(std::move(fd));
    writeArchive(zip, sessions, options, nullptr, [now] { return now; });
    return path;
}

}  // namespace

TEST(ConversationTitle, Rules) {
    Session own = session("claude-a", SessionSource::ClaudeCode, {user("prompt", 1)});
    own.title = "   Own title   ";
    EXPECT_EQ(conversationTitle(own), "Own title");
    own.title = "   ";
    EXPECT_EQ(conversationTitle(own), "prompt");
    Session replies = session("codex-b", SessionSource::Codex, {reply("only replies", 1, "m")});
    EXPECT_EQ(conversationTitle(replies), "Codex session");
    Session empty = session("claude-c", SessionSource::ClaudeCode, {});
    EXPECT_EQ(conversationTitle(empty), "Claude Code session");
    Session later = session("claude-d", SessionSource::ClaudeCode,
                            {user("second prompt", 5), user("first prompt\nmore", 2)});
    EXPECT_EQ(conversationTitle(later), "first prompt\u2026");
}

TEST(BuildConversation, ChainOfNodes) {
    Session s = session("claude-s", SessionSource::ClaudeCode,
                        {user("q1", 1), reply("a1", 2, "m1"), reply("a2", 3, ""), user("q2", 4)});
    s.project = "/p";
    auto conversation = buildConversation(s);
    ASSERT_TRUE(conversation);
    ASSERT_EQ(conversation->mapping.size(), 4u);
    EXPECT_EQ(conversation->currentNode, "n000003");
    EXPECT_EQ(conversation->defaultModelSlug, std::optional<std::string>(""));
    EXPECT_FALSE(conversation->mapping[0].parent);
    EXPECT_EQ(conversation->mapping[3].parent, std::optional<std::string>("n000002"));
    EXPECT_EQ(conversation->mapping[3].message->id, "claude-s-n000003");
    EXPECT_EQ(conversation->updateTime, 4.0);
    EXPECT_FALSE(buildConversation(session("x", SessionSource::Codex, {})));
    Session noModels = session("claude-t", SessionSource::ClaudeCode, {user("q", 1)});
    EXPECT_FALSE(buildConversation(noModels)->defaultModelSlug);
}

TEST(Manifest, TotalsBySourceAndSummaries) {
    std::vector<Session> sessions;
    sessions.push_back(session("claude-a", SessionSource::ClaudeCode, {}));  // no messages
    sessions.push_back(session("codex-b", SessionSource::Codex,
                               {user("q", 1709622489), reply("a", 1709622490.5, "gpt")}));
    ReadOptions options;
    options.maxMessageChars = 500;
    Manifest manifest = buildManifest(sessions, options, -5);
    EXPECT_EQ(manifest.generatedAt, 0.0);
    EXPECT_EQ(manifest.sessions, 2u);
    EXPECT_EQ(manifest.earliest, 1709622489.0);
    ASSERT_EQ(manifest.bySource.size(), 2u);
    std::string json = manifestJson(manifest);
    EXPECT_NE(json.find("\"max_message_chars\": 500\n"), std::string::npos);
    EXPECT_NE(json.find("    \"earliest\": 1709622489.0,\n    \"latest\": 1709622490.5\n"),
              std::string::npos);
    EXPECT_NE(json.find("\"generated_at\": 0.0,"), std::string::npos);
    EXPECT_EQ(json.back(), '}');

    std::vector<Session> zeroTimes;
    zeroTimes.push_back(session("codex-z", SessionSource::Codex, {}));
    std::string zero = manifestJson(buildManifest(zeroTimes, ReadOptions(), 1));
    EXPECT_EQ(zero.find("earliest"), std::string::npos);
    EXPECT_EQ(zero.find("latest"), std::string::npos);
    EXPECT_NE(zero.find("\"max_message_chars\": null"), std::string::npos);
    EXPECT_NE(zero.find("\"by_source\": [\n    {\n      \"source\": \"codex\""), std::string::npos);
    EXPECT_EQ(zero.find("claude-code"), std::string::npos);
}

TEST(ArchiveWriter, EntriesTimesAndContent) {
    test::TestFolder folder;
    std::vector<Session> sessions;
    sessions.push_back(session("codex-b", SessionSource::Codex,
                               {user("q \"quoted\"/x", 1709622489), reply("a", NAN, "gpt")}));
    sessions.push_back(session("claude-e", SessionSource::ClaudeCode, {}));
    // 2024-03-05 07:08:09 UTC, stored with two-second resolution.
    std::string path = writeZip(folder, sessions, ReadOptions(), 1709622489.7);
    EXPECT_EQ(test::unzip({"-tqq"}, path).status, 0);
    EXPECT_EQ(test::unzip({"-Z1"}, path).out, "conversations.json\nlarkspool.json\nREADME.txt\n");
    auto listing = test::unzip({"-Zl"}, path).out;
    EXPECT_NE(listing.find("-rw-r--r--"), std::string::npos);
    EXPECT_NE(listing.find("24-Mar-05 07:08"), std::string::npos) << listing;
    std::string conversations = test::unzip({"-p", "conversations.json"}, path).out;
    EXPECT_EQ(conversations,
              R"([{"id":"codex-b","title":"q \"quoted\"/x","create_time":1709622489.0,)"
              R"("update_time":null,"current_node":"n000001","default_model_slug":"gpt",)"
              R"("mapping":{"n000000":{"id":"n000000","parent":null,"message":{"id":"codex-b-n000000",)"
              R"("author":{"role":"user"},"create_time":1709622489.0,"content":{"content_type":"text",)"
              R"("parts":["q \"quoted\"/x"]},"metadata":{}}},"n000001":{"id":"n000001","parent":"n000000",)"
              R"("message":{"id":"codex-b-n000001","author":{"role":"assistant"},"create_time":null,)"
              R"("content":{"content_type":"text","parts":["a"]},"metadata":{"model_slug":"gpt"}}}},)"
              R"("larkspool":{"source":"codex"}}])");
    EXPECT_EQ(test::unzip({"-p", "README.txt"}, path).out, readmeText());
    EXPECT_EQ(readmeText().substr(readmeText().size() - 8), "server.\n");
}

TEST(ArchiveWriter, EmptyArchiveAndAClockBefore1970) {
    test::TestFolder folder;
    std::string path = writeZip(folder, {}, ReadOptions(), -100);
    EXPECT_EQ(test::unzip({"-tqq"}, path).status, 0);
    EXPECT_EQ(test::unzip({"-p", "conversations.json"}, path).out, "[]");
    EXPECT_NE(test::unzip({"-Zl"}, path).out.find("80-Jan-01 00:00"), std::string::npos);
    EXPECT_NE(test::unzip({"-p", "larkspool.json"}, path).out.find("\"generated_at\": 0.0"),
              std::string::npos);
    DosTime late = dosTimeOf(4.5e9);  // 2112
    EXPECT_EQ(late.date, DosTime().date);
}
