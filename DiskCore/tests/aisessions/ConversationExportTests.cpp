// SPDX-License-Identifier: MIT
// The packer's command line and the cutoff's forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "diskcore/aisessions/ConversationExport.h"
#include "support/TempDir.h"

using namespace diskcore;

// Pins down what an export hands its packer: the cutoff as text, the argument list, a count of the
// files it may read, and the local midnight at which a chosen day starts. The cutoff is written as
// Unix seconds, with as few digits as still read back to the same number but at least one decimal,
// so 0 becomes `0.0`. The last test changes the process's time zone and puts it back before it
// ends.
TEST(ConversationExport, CutoffTextIsTheShortestRoundTripWithAFraction) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{1709251200.0, "1709251200.0"},
                                           {1709251200.5, "1709251200.5"},
                                           {1709251200.123, "1709251200.123"},
                                           {0.0, "0.0"}}) {
        EXPECT_EQ(ConversationExport::cutoffText(Date::fromUnix(c.seconds)), c.text);
        EXPECT_EQ(
            std::strtod(ConversationExport::cutoffText(Date::fromUnix(c.seconds)).c_str(), nullptr),
            Date::fromUnix(c.seconds).unixSeconds());
    }
}

TEST(ConversationExport, ThePackerGetsItsFourteenArgumentsInOrder) {
    auto arguments = ConversationExport::packerArguments(
        "codex", "/home/me", Date::fromUnix(1709251200.0), "/s/receipt.json", "/s/archive.zip");
    EXPECT_EQ(arguments,
              (std::vector<std::string>{
                  "--no-history", "--include-subagents", "--source", "codex", "--claude-dir",
                  "/home/me/.claude", "--codex-dir", "/home/me/.codex", "--modified-before",
                  "1709251200.0", "--receipt", "/s/receipt.json", "--output", "/s/archive.zip"}));
}

// The files the packer may list: regular files at any depth of both agents'
// folders, not what links lead to, nothing beside those folders.
TEST(ConversationExport, CountsTheFilesOfTheFoldersThePackerIsGiven) {
    test::TempDir home;
    // An empty home has neither agent's folder, and that counts as zero rather than an error.
    EXPECT_EQ(ConversationExport::packerInputFiles(home.root()), 0u);
    home.write(".claude/projects/-w-a/s1.jsonl", "{}");
    home.write(".claude/projects/-w-a/s1/subagents/agent-1.jsonl", "{}");
    home.write(".codex/sessions/2024/03/03/rollout-c1.jsonl", "{}");
    home.write("elsewhere/s2.jsonl", "{}");
    home.symlink(home.path("elsewhere/s2.jsonl"), ".claude/projects/-w-a/link.jsonl");
    home.symlink(home.path("elsewhere"), ".codex/archived_sessions");
    // The session, its subagent's file and the rollout make 3. The linked file and the linked
    // `archived_sessions` folder add nothing, though both lead to a real file.
    EXPECT_EQ(ConversationExport::packerInputFiles(home.root()), 3u);
}

TEST(ConversationExport, TheCutoffIsLocalMidnightStartingTheChosenDay) {
    const char* saved = std::getenv("TZ");
    // Copied because the `setenv` below may invalidate what `getenv` returned; afterwards `saved`
    // only tells whether the variable was set.
    std::string previous = saved ? saved : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // 2024-03-10 15:30 in New York (the day summer time starts) is
    // 2024-03-10 19:30 UTC; its midnight is 05:00 UTC.
    Date chosen = Date::fromUnix(1710099000.0);
    EXPECT_EQ(ConversationExport::startOfLocalDay(chosen).unixSeconds(), 1710046800.0);
    EXPECT_EQ(ConversationExport::localDayText(chosen), "2024-03-10");
    // Thirty days earlier New York is still on winter time, so 15:30 there is 20:30 UTC, not
    // 19:30: hence the added 3,600 seconds.
    EXPECT_EQ(ConversationExport::localDaysBefore(chosen, 30).unixSeconds(),
              1710099000.0 - 30 * 86400 + 3600)
        << "the same wall time a calendar month of days earlier, across the change of offset";
    if (saved) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}
