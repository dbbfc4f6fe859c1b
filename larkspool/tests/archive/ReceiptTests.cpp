// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskcore/foundation/Error.h"
#include "larkspool/archive/Receipt.h"
#include "support/TestFolder.h"

using namespace larkspool;

namespace {

Session archived(std::string id, int prompts, int replies) {
    Session session;
    session.id = std::move(id);
    for (int i = 0; i < prompts + replies; ++i) {
        session.messages.append(Message{"m", std::nullopt, double(i), i >= prompts});
    }
    return session;
}

SourceFile source(std::string path, std::string session, int64_t size) {
    return SourceFile{std::move(path), std::move(session), 18446744073709551615ULL, 42, size,
                      {1700000000, 5}, {1700000001, -1}};
}

std::string expectFailure(const std::string& path, const std::vector<SourceFile>& sources) {
    try {
        writeReceipt(path, {archived("claude-a", 1, 0)}, sources, 0);
    } catch (const diskcore::EngineError& error) {
        return error.message();
    }
    return "no error";
}

}  // namespace

TEST(Receipt, KeepsOnlySourcesOfArchivedSessions) {
    test::TestFolder folder;
    std::vector<Session> sessions;
    sessions.push_back(archived("claude-a", 2, 1));
    sessions.push_back(archived("codex-b", 1, 0));
    std::vector<SourceFile> sources = {source("/h/a1.jsonl", "claude-a", 10),
                                       source("/h/dropped.jsonl", "claude-dropped", 99),
                                       source("/h/a2.jsonl", "claude-a", -4),
                                       source("/h/b.jsonl", "codex-b", 5)};
    ::umask(022);
    std::string path = folder.path("receipt.json");
    writeReceipt(path, sessions, sources, 7);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = folder.read("receipt.json");
    EXPECT_TRUE(text.starts_with(
              "{\n  \"format\": \"larkspool-receipt/1\",\n  \"sourceFiles\": 3,\n"
              "  \"sourceBytes\": 15,\n  \"sessions\": 2,\n  \"prompts\": 3,\n  \"messages\": 4,\n"
              "  \"skippedFiles\": 7,\n  \"sources\": [\n    {\n"));
    EXPECT_NE(text.find("      \"path\": \"/h/a1.jsonl\",\n      \"device\": 18446744073709551615,\n"
                        "      \"inode\": 42,\n      \"size\": 10,\n      \"modifiedSeconds\": 1700000000,\n"
                        "      \"modifiedNanoseconds\": 5,\n      \"changedSeconds\": 1700000001,\n"
                        "      \"changedNanoseconds\": -1\n    },"),
              std::string::npos);
    EXPECT_LT(text.find("a1.jsonl"), text.find("a2.jsonl"));
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_TRUE(text.ends_with("  ]\n}\n"));
}

TEST(Receipt, NothingMatched) {
    test::TestFolder folder;
    writeReceipt(folder.path("r.json"), {}, {source("/h/x.jsonl", "claude-x", 3)}, 2);
    EXPECT_EQ(folder.read("r.json"),
              "{\n  \"format\": \"larkspool-receipt/1\",\n  \"sourceFiles\": 0,\n"
              "  \"sourceBytes\": 0,\n  \"sessions\": 0,\n  \"prompts\": 0,\n  \"messages\": 0,\n"
              "  \"skippedFiles\": 2,\n  \"sources\": []\n}\n");
}

TEST(Receipt, FailuresNameTheirStep) {
    test::TestFolder folder;
    folder.write("exists.json", "");
    EXPECT_EQ(expectFailure(folder.path("exists.json"), {}),
              "could not create receipt: File exists (os error 17)");
    EXPECT_EQ(folder.read("exists.json"), "");
    EXPECT_EQ(expectFailure(folder.path("missing/r.json"), {}),
              "could not create receipt: No such file or directory (os error 2)");
    EXPECT_EQ(expectFailure(folder.path("bad.json"), {source("/h/\xff.jsonl", "claude-a", 1)}),
              "could not write receipt: path contains invalid UTF-8 characters");
    EXPECT_TRUE(folder.exists("bad.json"));
}
