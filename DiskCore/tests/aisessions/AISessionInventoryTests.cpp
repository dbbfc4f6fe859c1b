// SPDX-License-Identifier: MIT
// The walk over the three transcript roots: coverage, limits, order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "diskcore/aisessions/AISessionInventory.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// Runs AISessionInventory::discover on small temporary homes and reads both halves of its report:
// the sessions found and the coverage that tells what was missing, skipped or cut off. Tests write
// transcripts below home and call this helper, whose default limits of 1000 lie far above the few
// files they make, so a limit matters just where a test passes a smaller one. The helper's token
// is never cancelled, which is why the cancellation test calls the inventory directly.
AISessionInventoryReport discover(const TempDir& dir, int64_t entries = 1000,
                                  int64_t sessions = 1000) {
    return AISessionInventory::discover(
        {dir.path("home"), AISessionInventory::Limits(entries, sessions)}, CancellationToken());
}

// Sets access and modification time to the same whole second, so two files given equal seconds tie
// exactly. A link would be stamped itself, not its target.
void touch(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> names(const AISessionInventoryReport& report) {
    std::vector<std::string> result;
    for (const auto& s : report.sessions) {
        // Keeps what follows the last slash. Without a slash, rfind gives npos, which wraps to 0
        // when 1 is added, and the whole path is kept.
        result.push_back(s.path.substr(s.path.rfind('/') + 1));
    }
    return result;
}

}  // namespace

TEST(AISessionInventory, NoAssistantFoldersIsCompleteAndEmpty) {
    TempDir dir;
    dir.mkdir("home");
    auto report = discover(dir);
    EXPECT_TRUE(report.sessions.empty());
    EXPECT_EQ(report.coverage.roots, AISessionInventory::rootPaths(dir.path("home")));
    // Every root may be missing and the report still is not partial: an absent tool is not a gap
    // in the walk.
    EXPECT_EQ(report.coverage.missingRoots, report.coverage.roots);
    EXPECT_TRUE(report.coverage.existingRoots.empty());
    EXPECT_FALSE(report.coverage.isPartial());
}

TEST(AISessionInventory, RecordsTranscriptsWithTheirRootAndDetails) {
    TempDir dir;
    dir.write("home/.claude/projects/p/s.jsonl", "{\"cwd\":\"/p\",\"sessionId\":\"s1\"}\n");
    dir.write("home/.claude/projects/p/sub/agent-1.jsonl", "{}\n");
    dir.write("home/.claude/projects/p/a.JSONL", "");
    dir.write("home/.claude/projects/p/a.json", "");
    dir.write("home/.claude/projects/p/a.jsonl.bak", "");
    // A folder whose name ends like a transcript must not be recorded as one.
    dir.mkdir("home/.claude/projects/p/folder.jsonl");
    dir.write("home/.codex/archived_sessions/2024/r.jsonl",
              "{\"type\":\"session_meta\",\"payload\":{\"id\":\"c\",\"cwd\":\"/w\"}}\n");
    dir.symlink(dir.path("home/.claude/projects/p/s.jsonl"), "home/.claude/projects/p/x.jsonl");
    // Following this link would lead the walk through the Claude transcripts a second time, under
    // a Codex root.
    dir.symlink(dir.path("home/.claude/projects"), "home/.codex/sessions");

    auto report = discover(dir);
    // The four are s.jsonl, sub/agent-1.jsonl, a.JSONL and r.jsonl. So the extension matches in
    // either case, subfolders are entered and an empty file counts, while a.json, a.jsonl.bak, the
    // folder and the link do not.
    ASSERT_EQ(report.sessions.size(), 4u);
    EXPECT_EQ(report.coverage.skippedLinks, 2) << "the linked root and the linked transcript";
    EXPECT_TRUE(report.coverage.isPartial());
    // The linked root is neither existing nor missing; it shows up just in skippedLinks.
    EXPECT_EQ(report.coverage.existingRoots.size(), 2u);
    EXPECT_TRUE(report.coverage.missingRoots.empty());
    for (const auto& s : report.sessions) {
        if (s.path.ends_with("/s.jsonl")) {
            EXPECT_EQ(s.project, "/p");
            EXPECT_EQ(s.sessionID, "s1");
            EXPECT_EQ(s.provider, AISessionProvider::claude);
            EXPECT_GT(s.logicalBytes, 0);
        }
        if (s.path.ends_with("/r.jsonl")) {
            EXPECT_EQ(s.provider, AISessionProvider::codex);
            EXPECT_TRUE(s.isArchived);
            EXPECT_EQ(s.sessionID, "c");
        }
    }
}

TEST(AISessionInventory, AFileInPlaceOfARootIsSkippedNotMissing) {
    TempDir dir;
    dir.write("home/.claude/projects", "not a folder");
    auto report = discover(dir);
    // skippedLinks also counts a root that is a plain file, so 1 skipped and 2 missing account for
    // the three roots.
    EXPECT_EQ(report.coverage.skippedLinks, 1);
    EXPECT_EQ(report.coverage.missingRoots.size(), 2u);
}

TEST(AISessionInventory, LimitsCutTheWalkAndSaySo) {
    TempDir dir;
    dir.write("home/.claude/projects/p/one.jsonl", "");
    dir.write("home/.claude/projects/p/two.jsonl", "");
    auto sessions = discover(dir, 1000, 1);
    EXPECT_EQ(sessions.sessions.size(), 1u);
    EXPECT_TRUE(sessions.coverage.sessionLimitReached);
    // The three match the folder p and its two transcripts, although one session is recorded.
    EXPECT_EQ(sessions.coverage.visitedEntries, 3);

    auto entries = discover(dir, 1, 1000);
    EXPECT_EQ(entries.coverage.visitedEntries, 1);
    EXPECT_TRUE(entries.coverage.entryLimitReached);
    EXPECT_TRUE(entries.sessions.empty());

    // Limits below one are raised to one, so 0 and -5 both become 1.
    AISessionInventory::Limits raised(0, -5);
    EXPECT_EQ(raised.maximumEntries, 1);
    EXPECT_EQ(raised.maximumSessions, 1);
}

TEST(AISessionInventory, NewestFirstThenDigitRunsByValue) {
    TempDir dir;
    for (const char* name : {"s10.jsonl", "s2.jsonl", "new.jsonl"}) {
        dir.write(std::string("home/.claude/projects/p/") + name, "");
    }
    // s10 and s2 share a time, so the name decides: 2 comes before 10 by value, though plain text
    // order would put s10 first. new.jsonl is 100 seconds younger and leads.
    touch(dir.path("home/.claude/projects/p/s10.jsonl"), 1'700'000'000);
    touch(dir.path("home/.claude/projects/p/s2.jsonl"), 1'700'000'000);
    touch(dir.path("home/.claude/projects/p/new.jsonl"), 1'700'000'100);
    EXPECT_EQ(names(discover(dir)),
              (std::vector<std::string>{"new.jsonl", "s2.jsonl", "s10.jsonl"}));
}

TEST(AISessionInventory, AnUnreadableFolderIsCounted) {
    // Permission bits do not stop root, so mode 0 would leave nothing unreadable to count.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    TempDir dir;
    dir.write("home/.claude/projects/locked/s.jsonl", "");
    ::chmod(dir.path("home/.claude/projects/locked").c_str(), 0);
    // The walk has to run while the folder has mode 0; the mode is put back straight after it.
    auto report = discover(dir);
    ::chmod(dir.path("home/.claude/projects/locked").c_str(), 0700);
    EXPECT_EQ(report.coverage.unreadableCount, 1);
    EXPECT_TRUE(report.coverage.isPartial());
}

TEST(AISessionInventory, CancellationEndsWithoutAReport) {
    TempDir dir;
    dir.write("home/.claude/projects/p/s.jsonl", "");
    CancellationToken cancel;
    // Cancelled before the walk starts, so the call must throw rather than return an empty or
    // partial report.
    cancel.cancel();
    EXPECT_THROW(AISessionInventory::discover(
                     {dir.path("home"), AISessionInventory::Limits(10, 10)}, cancel),
                 CancelledError);
}
