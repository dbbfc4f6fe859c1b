// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/ProcessUseSnapshot.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/cleanup/SharedProcessUse.h"
#include "support/ErrorMessage.h"
#include "support/FakeProcessSources.h"
#include "support/FileHolder.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::FakeRunner;
using diskcore::test::FakeTable;

namespace {

const std::string kIncomplete =
    "The current-use check could not finish completely. Nothing was approved for cleanup; keep "
    "these items and try again.";

std::string check(const std::vector<std::string>& paths, const FakeTable& table,
                  std::shared_ptr<SharedProcessUse> shared) {
    static const FakeRunner runner;
    CleanupActiveUse::Sources sources{table, runner, 1000, "/tmp", std::move(shared)};
    return test::errorMessage(
        [&] { CleanupActiveUse::validate(paths, "/home/nobody", CancellationToken(), sources); });
}

std::shared_ptr<SharedProcessUse> sharedOver(const FakeTable& table, double& now,
                                             double maximumAge = 1.0) {
    return std::make_shared<SharedProcessUse>(
        table, 1000, SharedProcessUse::Options{maximumAge, [&now] { return now; }});
}

}  // namespace

// The looked-up answer must be the walk's answer, path by path: the first
// path in the given order that has a user, named by the first process in
// table order that uses something at or under it.
TEST(SharedProcessUse, AnswersAsAWalkOfTheTable) {
    FakeTable table;
    table.uses = {{10, "bash", "/"},
                  {10, "bash", "/data/projects-old/file"},
                  {20, "vim", "/data/b/c.txt"},
                  {25, "less", "/data/b/c.txt"},
                  {30, "node", "/data/a/lib.so"},
                  {40, "", "/data/a/deeper/x"},
                  {50, "cat", "/data//e/./f"}};
    const std::vector<std::vector<std::string>> cases = {
        {"/data/a", "/data/b"},
        {"/data/b", "/data/a"},
        {"/data/b/c.txt"},
        {"/data/projects"},
        {"/data/a/deeper"},
        {"/data/e"},
        {"/data/e/f/"},
        {"/elsewhere", "/data/projects-old"},
        {"/"},
        {},
    };
    double now = 0;
    for (const auto& paths : cases) {
        const std::string walked = check(paths, table, nullptr);
        EXPECT_EQ(check(paths, table, sharedOver(table, now)), walked)
            << (paths.empty() ? "(none)" : paths.front());
    }
    EXPECT_EQ(check({"/data/a"}, table, sharedOver(table, now)),
              "a is in use by node (PID 30). Quit that process before cleanup.");
    EXPECT_EQ(check({"/data/a/deeper"}, table, sharedOver(table, now)),
              "deeper is in use by a running process (PID 40). Quit that process before cleanup.");
}

// A use found by identity (the item is the file used, or a folder above it
// as its process sees it) counts as one found by path, and the first process
// in table order names the refusal, walked or looked up.
TEST(SharedProcessUse, UsesCountByIdentityAsByPath) {
    test::TempDir dir;
    dir.write("alias/app.db", "records");
    dir.write("alias/idle.txt", "unused");
    auto identity = [&](const std::string& name) {
        struct stat status {};
        EXPECT_EQ(::lstat(dir.path(name).c_str(), &status), 0);
        return FileObjectID{status.st_dev, status.st_ino};
    };
    FakeTable table;
    table.uses = {
        {10, "bash", "/elsewhere", {{1, 1}}},
        {20, "vim", "/mnt/orig/app.db", {identity("alias/app.db"), identity("alias"), {1, 1}}},
        {30, "cat", dir.path("alias/app.db"), {}}};
    double now = 0;
    for (const auto& shared : {std::shared_ptr<SharedProcessUse>(), sharedOver(table, now)}) {
        EXPECT_EQ(check({dir.path("alias/app.db")}, table, shared),
                  "app.db is in use by vim (PID 20). Quit that process before cleanup.");
        EXPECT_EQ(check({dir.path("alias")}, table, shared),
                  "alias is in use by vim (PID 20). Quit that process before cleanup.");
        EXPECT_EQ(check({dir.path("alias/idle.txt")}, table, shared), "");
    }
}

TEST(SharedProcessUse, ChecksWithinTheAgeShareOneWalkAndLaterOnesSeeNewUses) {
    FakeTable table;
    table.uses = {{20, "vim", "/data/b/c.txt"}};
    double now = 100;
    auto shared = sharedOver(table, now);
    EXPECT_EQ(check({"/data/a"}, table, shared), "");
    // A process opens an item after the snapshot: a check within the age
    // answers from the snapshot (the documented window) ...
    table.uses.push_back({30, "node", "/data/a/lib.so"});
    now += 0.5;
    EXPECT_EQ(check({"/data/a"}, table, shared), "");
    EXPECT_EQ(check({"/data/b"}, table, shared),
              "b is in use by vim (PID 20). Quit that process before cleanup.");
    EXPECT_EQ(shared->walks(), 1);
    // ... and the first check after it takes a new one, which sees it.
    now += 0.6;
    EXPECT_EQ(check({"/data/a"}, table, shared),
              "a is in use by node (PID 30). Quit that process before cleanup.");
    EXPECT_EQ(shared->walks(), 2);
    EXPECT_EQ(table.walks, 2);
}

TEST(SharedProcessUse, AFailedOrCancelledWalkIsNotKept) {
    FakeTable table;
    double now = 0;
    auto shared = sharedOver(table, now);
    table.broken = true;
    EXPECT_EQ(check({"/data/a"}, table, shared), kIncomplete);
    table.broken = false;
    table.uses = {{30, "node", "/data/a/lib.so"}};
    EXPECT_EQ(check({"/data/a"}, table, shared),
              "a is in use by node (PID 30). Quit that process before cleanup.");
    EXPECT_EQ(shared->walks(), 2);

    CancellationToken cancelled;
    cancelled.cancel();
    auto fresh = sharedOver(table, now);
    static const FakeRunner runner;
    CleanupActiveUse::Sources sources{table, runner, 1000, "/tmp", fresh};
    EXPECT_THROW(CleanupActiveUse::validate({"/x"}, "/home/x", cancelled, sources),
                 CancelledError);
    EXPECT_EQ(check({"/data/a/lib.so"}, table, fresh),
              "lib.so is in use by node (PID 30). Quit that process before cleanup.");
}

TEST(SharedProcessUse, OnlyALiveScopeSharesTheRealTable) {
    EXPECT_EQ(CleanupActiveUse::systemSources().shared, nullptr);
    {
        SharedEvidenceScope outer;
        auto first = CleanupActiveUse::systemSources().shared;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(CleanupActiveUse::systemSources().shared, first);
        {
            SharedEvidenceScope inner;
            EXPECT_NE(CleanupActiveUse::systemSources().shared, first);
        }
        EXPECT_EQ(CleanupActiveUse::systemSources().shared, first);
    }
    EXPECT_EQ(CleanupActiveUse::systemSources().shared, nullptr);
}

// The staging evidence: checks close together share one walk while the
// process set read before it holds; a process that starts or ends (or one
// whose id came back for another process), an unreadable set or the age
// makes the next check walk again, and that walk sees the new uses.
TEST(SharedProcessUse, AProcessSetCheckRenewsTheSnapshotWhenProcessesChange) {
    using ProcessSet = SharedProcessUse::ProcessSet;
    FakeTable table;
    table.uses = {{20, "vim", "/data/b/c.txt"}};
    std::optional<ProcessSet> running = ProcessSet{{1, 5}, {20, 7}};
    double now = 100;
    auto shared = std::make_shared<SharedProcessUse>(
        table, 1000,
        SharedProcessUse::Options{2.0, [&now] { return now; }, [&running] { return running; }});
    struct Step {
        const char* what;
        std::function<void()> change;
        int walks;  // after the check
    };
    const std::vector<Step> steps = {
        {"the first staging", [] {}, 1},
        {"another one at once", [] {}, 1},
        {"one a second later", [&] { now += 1.0; }, 1},
        {"a process started",
         [&] {
             running->push_back({30, 9});
             table.uses.push_back({30, "node", "/data/a/lib.so"});
         },
         2},
        {"nothing changed since", [&] { now += 0.5; }, 2},
        {"a process ended", [&] { running->erase(running->begin()); }, 3},
        {"an id used again by another process", [&] { running->back().second = 11; }, 4},
        {"the snapshot aged", [&] { now += 2.1; }, 5},
        {"the set unreadable", [&] { running.reset(); }, 6},
        {"still unreadable", [] {}, 7},
        {"readable again: walks, then shares", [&] { running = ProcessSet{{20, 7}}; }, 8},
        {"and shares", [&] { now += 0.1; }, 8},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(check({"/data/b"}, table, shared),
                  "b is in use by vim (PID 20). Quit that process before cleanup.")
            << step.what;
        EXPECT_EQ(shared->walks(), step.walks) << step.what;
        EXPECT_EQ(table.walks, step.walks) << step.what;
        if (step.walks == 2) {
            // The walk after the new process saw what it uses (and is shared).
            EXPECT_EQ(check({"/data/a"}, table, shared),
                      "a is in use by node (PID 30). Quit that process before cleanup.")
                << step.what;
            EXPECT_EQ(table.walks, 2) << step.what;
        }
    }
}

// This machine's processes as /proc lists them: the test's own process and
// a child it starts are there, the child's entry gone once it is reaped.
TEST(SharedProcessUse, RunningProcessesListsThisMachinesProcesses) {
    auto contains = [](const std::optional<SharedProcessUse::ProcessSet>& set, pid_t pid) {
        for (const auto& [id, stamp] : *set) {
            if (id == pid) {
                return true;
            }
        }
        return false;
    };
    test::TempDir dir;
    dir.write("held.txt", "x");
    const auto before = SharedProcessUse::runningProcesses();
    ASSERT_TRUE(before);
    EXPECT_TRUE(contains(before, ::getpid()));
    EXPECT_TRUE(std::is_sorted(before->begin(), before->end()));
    pid_t child = 0;
    {
        test::FileHolder holder(dir.path("held.txt"));
        child = holder.pid();
        EXPECT_TRUE(contains(SharedProcessUse::runningProcesses(), child));
        EXPECT_FALSE(contains(before, child));
    }
    EXPECT_FALSE(contains(SharedProcessUse::runningProcesses(), child));
    EXPECT_FALSE(SharedProcessUse::runningProcesses(dir.path("missing")));

    // Only the numeric entries count, each with its own inode number.
    ASSERT_EQ(::mkdir(dir.path("proc").c_str(), 0755), 0);
    for (const char* name : {"12", "7", "self", "1x", "0", "thread-self"}) {
        ASSERT_EQ(::mkdir(dir.path(std::string("proc/") + name).c_str(), 0755), 0) << name;
    }
    auto inode = [&](const char* name) {
        struct stat status {};
        EXPECT_EQ(::stat(dir.path(std::string("proc/") + name).c_str(), &status), 0);
        return static_cast<int64_t>(status.st_ino);
    };
    EXPECT_EQ(SharedProcessUse::runningProcesses(dir.path("proc")),
              (SharedProcessUse::ProcessSet{{7, inode("7")}, {12, inode("12")}}));
}

// A staging scope hands its evidence to the checks of its own thread only,
// and a run's scope, alive at the same time, counts instead.
TEST(SharedProcessUse, AStagingScopeSharesItsEvidenceOnItsThread) {
    EXPECT_EQ(StagingEvidenceScope::current(), nullptr);
    {
        StagingEvidenceScope staging;
        EXPECT_EQ(CleanupActiveUse::systemSources().shared, StagingEvidenceScope::standard());
        std::shared_ptr<SharedProcessUse> elsewhere = StagingEvidenceScope::standard();
        std::thread([&] { elsewhere = CleanupActiveUse::systemSources().shared; }).join();
        EXPECT_EQ(elsewhere, nullptr);
        {
            SharedEvidenceScope run;
            EXPECT_EQ(CleanupActiveUse::systemSources().shared, SharedEvidenceScope::current());
            EXPECT_NE(CleanupActiveUse::systemSources().shared, StagingEvidenceScope::standard());
        }
        EXPECT_EQ(CleanupActiveUse::systemSources().shared, StagingEvidenceScope::standard());
    }
    EXPECT_EQ(CleanupActiveUse::systemSources().shared, nullptr);
}

// On the real process table: an item staged while nobody used it, then
// opened by a process started afterwards, is refused by the run's own check
// at the confirmation (and by the next staging, which sees a new process).
TEST(SharedProcessUse, AFileOpenedAfterTheStagingIsRefusedAtTheConfirmation) {
    test::TempDir dir;
    dir.write("staged/held.log", "x");
    const std::string staged = dir.path("staged");
    auto stage = [&] {
        const StagingEvidenceScope staging;
        return test::errorMessage(
            [&] { CleanupActiveUse::validate({staged}, dir.path("home"), CancellationToken()); });
    };
    EXPECT_EQ(stage(), "");
    test::FileHolder holder(dir.path("staged/held.log"));
    const std::string inUse = "staged is in use by ";
    const std::string pid = "(PID " + std::to_string(holder.pid()) + ")";
    {
        const SharedEvidenceScope run;
        const std::string message = test::errorMessage(
            [&] { CleanupActiveUse::validate({staged}, dir.path("home"), CancellationToken()); });
        EXPECT_EQ(message.rfind(inUse, 0), 0u) << message;
        EXPECT_NE(message.find(pid), std::string::npos) << message;
    }
    const std::string message = stage();
    EXPECT_EQ(message.rfind(inUse, 0), 0u) << message;
    EXPECT_NE(message.find(pid), std::string::npos) << message;
}
