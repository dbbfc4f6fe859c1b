// SPDX-License-Identifier: MIT
// Transcript records, the head reader and its refusals.
#include <gtest/gtest.h>

#include <string>

#include "diskcore/aisessions/AISessionDetails.h"
#include "diskcore/aisessions/AISessionRecord.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// Checks how a project and a session id are drawn from a transcript, and how a record uses them.
// AISessionDetails::derive works on bytes in memory, read takes a path and a tool name and answers
// empty details when it refuses, and AISessionRecord turns its fields into identifiers and search
// matches. The tables compare whole AISessionDetails values; this helper builds the expected ones,
// and a null pointer leaves that field unset.
AISessionDetails details(const char* project, const char* session) {
    AISessionDetails d;
    if (project) {
        d.project = project;
    }
    if (session) {
        d.sessionID = session;
    }
    return d;
}

}  // namespace

TEST(AISessionProvider, RawValuesMatchExactly) {
    EXPECT_EQ(rawValue(AISessionProvider::claude), "Claude");
    EXPECT_EQ(aiSessionProviderFromRaw("Codex"), AISessionProvider::codex);
    // The raw value is case-sensitive here, while read below also takes "claude code" as a tool
    // name.
    EXPECT_EQ(aiSessionProviderFromRaw("codex"), std::nullopt);
    EXPECT_EQ(allAISessionProviders[0], AISessionProvider::claude);
}

TEST(AISessionDetails, DerivesEachDialectFromCompleteLines) {
    struct Case {
        const char* name;
        std::string bytes;
        // Picks the dialect: true reads id and cwd inside the payload of a session_meta line,
        // false reads cwd and sessionId at the top level.
        bool codex;
        AISessionDetails expected;
    };
    const std::string longLine(70'000, 'x');
    // The two fields fill independently, each from the first line with an acceptable value. In the
    // relative cwd case the session "s" comes from line one, whose "rel" is refused, and the
    // project "/abs" from line two. A bad line is passed over without ending the search, but a
    // last line without a line feed is not read, since it may have been cut short. The long cwd
    // has 1 + 4096 = 4097 characters.
    const std::vector<Case> cases = {
        {"summary first, then cwd and sessionId",
         "{\"type\":\"summary\"}\n{\"cwd\":\"/p\",\"sessionId\":\"s1\"}\n", false,
         details("/p", "s1")},
        {"relative cwd skipped, later absolute taken",
         "{\"cwd\":\"rel\",\"sessionId\":\"s\"}\n{\"cwd\":\"/abs\"}\n", false,
         details("/abs", "s")},
        {"first accepted value wins",
         "{\"cwd\":\"/one\"}\n{\"cwd\":\"/two\",\"sessionId\":\"x\"}\n", false,
         details("/one", "x")},
        {"codex session_meta payload",
         "{\"type\":\"session_meta\",\"payload\":{\"id\":\"c1\",\"cwd\":\"/w\"}}\n", true,
         details("/w", "c1")},
        {"codex top-level members ignored",
         "{\"type\":\"session_meta\",\"id\":\"c1\",\"cwd\":\"/w\",\"payload\":{}}\n", true,
         details(nullptr, nullptr)},
        {"no final line feed", "{\"cwd\":\"/p\",\"sessionId\":\"s1\"}", false,
         details(nullptr, nullptr)},
        {"not JSON, not an object, wrong types",
         "nonsense\n[1]\n{\"cwd\":5,\"sessionId\":true}\n{\"sessionId\":\"ok\"}\n", false,
         details(nullptr, "ok")},
        {"control characters refused", "{\"cwd\":\"/a\\u0007b\",\"sessionId\":\"s\\u0085\"}\n",
         false, details(nullptr, nullptr)},
        {"empty values refused", "{\"cwd\":\"\",\"sessionId\":\"\"}\n", false,
         details(nullptr, nullptr)},
        {"too long", "{\"cwd\":\"/" + std::string(4096, 'a') + "\"}\n", false,
         details(nullptr, nullptr)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AISessionDetails::derive(c.bytes, c.codex), c.expected) << c.name;
    }
    // Only the first 256 lines are looked at.
    std::string many;
    for (int i = 0; i < 256; ++i) {
        many += "{}\n";
    }
    EXPECT_EQ(AISessionDetails::derive(many + "{\"cwd\":\"/late\"}\n", false),
              details(nullptr, nullptr));
}

TEST(AISessionDetails, ReadsOnlyPlainTranscriptsOfTheirTool) {
    TempDir dir;
    const std::string claudeLine = "{\"cwd\":\"/p\",\"sessionId\":\"s1\"}\n";
    const std::string codexLine =
        "{\"type\":\"session_meta\",\"payload\":{\"id\":\"c\",\"cwd\":\"/w\"}}\n";
    dir.write("home/.claude/projects/p/a.jsonl", claudeLine);
    // On a case-sensitive file system this is a separate tree from .claude; its folder names and
    // its extension must match regardless of case.
    dir.write("home/.Claude/Projects/p/caps.JSONL", claudeLine);
    dir.write("home/.claude/direct.jsonl", claudeLine);
    dir.write("home/.codex/archived_sessions/c.jsonl", codexLine);
    // The one usable line starts after 70,001 bytes, and the matching case expects nothing from
    // it.
    dir.write("home/.claude/projects/long.jsonl", std::string(70'000, 'x') + "\n" + claudeLine);
    dir.symlink(dir.path("home/.claude/projects/p/a.jsonl"), "home/.claude/projects/p/link.jsonl");
    // Here the link is a folder in the middle of the path, while link.jsonl is a link as the last
    // piece. Both lead to a readable transcript and both must be refused.
    dir.symlink(dir.path("home/.claude/projects/p"), "home/.claude/projects/q");

    struct Case {
        std::string path;
        const char* tool;
        AISessionDetails expected;
    };
    // An empty result covers several refusals: a transcript outside the session folders, a tool
    // that does not own the path, an unknown tool, a link, and a missing file, which does not
    // throw. The ".." path would resolve to a.jsonl, yet it is refused as written.
    const std::vector<Case> cases = {
        {"home/.claude/projects/p/a.jsonl", "Claude", details("/p", "s1")},
        {"home/.Claude/Projects/p/caps.JSONL", "claude code", details("/p", "s1")},
        {"home/.claude/direct.jsonl", "Claude", {}},
        {"home/.codex/archived_sessions/c.jsonl", "Codex", details("/w", "c")},
        {"home/.codex/archived_sessions/c.jsonl", "Claude", {}},
        {"home/.claude/projects/p/a.jsonl", "Gemini", {}},
        {"home/.claude/projects/long.jsonl", "Claude", {}},
        {"home/.claude/projects/p/link.jsonl", "Claude", {}},
        {"home/.claude/projects/q/a.jsonl", "Claude", {}},
        {"home/.claude/projects/p/../p/a.jsonl", "Claude", {}},
        {"home/.claude/projects/p/missing.jsonl", "Claude", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AISessionDetails::read(dir.path(c.path), c.tool), c.expected)
            << c.path << " " << c.tool;
    }
    EXPECT_EQ(AISessionDetails::read("relative/.claude/projects/a.jsonl", "Claude"),
              AISessionDetails{});
}

TEST(AISessionRecord, IdentifiersAndSearch) {
    AISessionRecord record;
    record.path = "/h/.claude/projects/p/file-name.jsonl";
    // A session id of nothing but white space counts as absent, so the file name without its
    // extension takes its place.
    record.sessionID = "  \n ";
    EXPECT_EQ(record.historyIdentifier(), "file-name");
    // White space around the id is trimmed. The 40 characters left are shortened to the first 12,
    // an ellipsis and the last 6.
    record.sessionID = " 0123456789abcdef0123456789abcdef01234567\n";
    EXPECT_EQ(record.historyIdentifier(), "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(record.shortHistoryIdentifier(), "0123456789ab\u2026234567");
    // An id of 22 characters is short enough to be shown whole.
    record.sessionID = std::string(22, 'a');
    EXPECT_EQ(record.shortHistoryIdentifier(), std::string(22, 'a'));

    struct Case {
        const char* search;
        bool matches;
    };
    // The record still has its 22 letters a and no project. A blank search matches, "unknown"
    // matches because the project is unset, and the others are compared without regard to case
    // with the provider, the file name and the id.
    for (const Case& c : std::vector<Case>{{"   ", true},
                                           {"unknown", true},
                                           {"CLAUDE", true},
                                           {"FILE-NAME.JSONL", true},
                                           {"AAAAAAAA", true},
                                           {"codex", false}}) {
        EXPECT_EQ(record.matches(c.search), c.matches) << c.search;
    }
    record.project = "/Users/me/Ünïcode";
    // Ü has to match ü, so case folding must reach beyond ASCII.
    EXPECT_TRUE(record.matches("ünïCODE"));
    // With a project set, the word for a missing one no longer matches.
    EXPECT_FALSE(record.matches("unknown"));
}
