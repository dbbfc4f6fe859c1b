// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // The index that keeps every process's uses answers the same.
        auto everyProcess = std::make_shared<SharedProcessUse>(
            table, 1000,
            SharedProcessUse::Options{1.0, [&now] { return now; },
                                      [] { return SharedProcessUse::ProcessSet{{10, 1}}; }, true});
        EXPECT_EQ(check(paths, table, everyProcess), walked) << (paths.empty() ? "(none)" : paths.front());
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

// A use the shared snapshot shows by the item's inode number alone refuses
// only when a walk made now shows it too, and then names what that walk
// found: a new file under the number of a file that was held and is gone is
// no reason to keep an item. A use by path needs no second walk.
TEST(SharedProcessUse, AUseByTheItemsNumberAloneIsConfirmedByAWalkMadeNow) {
    test::TempDir dir;
    dir.write("data/new.txt", "made after the snapshot");
    const std::string item = dir.path("data/new.txt");
    struct stat status {};
    ASSERT_EQ(::lstat(item.c_str(), &status), 0);
    const FileObjectID number{status.st_dev, status.st_ino};
    const FileObjectID another{status.st_dev, status.st_ino + 1};
    struct Case {
        const char* what;
        std::vector<ProcessFileUse> then;  // what the snapshot saw
        std::vector<ProcessFileUse> now;   // what the processes use at the check
        std::string expected;
        int walks;                         // of the whole table
    };
    const std::vector<Case> cases = {
        {"a held file gone whose number the item now has", {{20, "gcc", "/build/a.o", {number}}},
         {{20, "gcc", "/build/b.o", {another}}}, "", 2},
        {"held under another name still", {{20, "vim", "/mnt/data/new.txt", {number}}},
         {{20, "vim", "/mnt/data/new.txt", {number}}},
         "new.txt is in use by vim (PID 20). Quit that process before cleanup.", 2},
        {"held under another name now by another", {{20, "vim", "/mnt/data/new.txt", {number}}},
         {{30, "less", "/mnt/b/new.txt", {number}}},
         "new.txt is in use by less (PID 30). Quit that process before cleanup.", 2},
        {"held by its path (the snapshot's answer stands)", {{20, "vim", item, {number}}}, {},
         "new.txt is in use by vim (PID 20). Quit that process before cleanup.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTable table;
        table.uses = c.then;
        double now = 100;
        auto shared = sharedOver(table, now);
        EXPECT_EQ(check({dir.path("data/other")}, table, shared), "");
        table.uses = c.now;
        now += 0.5;
        EXPECT_EQ(check({item}, table, shared), c.expected);
        EXPECT_EQ(shared->walks(), 1) << "the walk made now is not shared";
        EXPECT_EQ(table.walks, c.walks);
    }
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

// Walking only what changed: a process that is new since the whole table's
// walk (started since, or during that walk, or under an id used again) is
// walked on its own, once; one that ended no longer counts; the processes
// kept answer as the walk read them until the age makes the next check walk
// everything again. A failed partial walk is not kept either.
TEST(SharedProcessUse, AChangedProcessSetWalksOnlyTheNewProcesses) {
    using ProcessSet = SharedProcessUse::ProcessSet;
    FakeTable table;
    // 40 starts while the first walk runs: walked, but not in the set read
    // before it.
    table.uses = {{20, "vim", "/data/b/c.txt"}, {40, "make", "/data/d/out"}};
    std::optional<ProcessSet> running = ProcessSet{{1, 5}, {20, 7}};
    double now = 100;
    auto shared = std::make_shared<SharedProcessUse>(
        table, 1000,
        SharedProcessUse::Options{2.0, [&now] { return now; }, [&running] { return running; }, true});
    auto inUse = [](const char* name, const char* command, int pid) {
        return std::string(name) + " is in use by " + command + " (PID " + std::to_string(pid) +
               "). Quit that process before cleanup.";
    };
    auto dropUsesOf = [&](int32_t pid) {
        std::erase_if(table.uses, [&](const ProcessFileUse& use) { return use.pid == pid; });
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<std::string, std::string>> answers;  // path, refusal
        int walks;                         // of the whole table, after the step
        std::vector<int32_t> walkedAlone;  // the processes walked on their own at this step
    };
    const std::vector<Step> steps = {
        {"the first staging", [] {},
         {{"/data/b", inUse("b", "vim", 20)}, {"/data/d", inUse("d", "make", 40)}, {"/data/a", ""}}, 1, {}},
        {"the process started during the walk shows up", [&] { running->push_back({40, 3}); },
         {{"/data/d", inUse("d", "make", 40)}, {"/data/b", inUse("b", "vim", 20)}}, 1, {40}},
        {"a process started", [&] {
             running->push_back({30, 9});
             table.uses.push_back({30, "node", "/data/a/lib.so"});
         },
         {{"/data/a", inUse("a", "node", 30)}, {"/data/d", inUse("d", "make", 40)}}, 1, {30}},
        {"nothing changed since", [&] { now += 0.5; }, {{"/data/a", inUse("a", "node", 30)}}, 1, {}},
        {"the one started during the walk ended", [&] {
             std::erase(*running, ProcessSet::value_type{40, 3});
             dropUsesOf(40);
         },
         {{"/data/d", ""}, {"/data/a", inUse("a", "node", 30)}}, 1, {}},
        {"a process walked on its own ended", [&] {
             std::erase(*running, ProcessSet::value_type{30, 9});
             dropUsesOf(30);
         },
         {{"/data/a", ""}, {"/data/b", inUse("b", "vim", 20)}}, 1, {}},
        {"an id used again by another process", [&] {
             running->back().second = 11;
             dropUsesOf(20);
             table.uses.push_back({20, "cat", "/data/e/f"});
         },
         {{"/data/b", ""}, {"/data/e", inUse("e", "cat", 20)}}, 1, {20}},
        // A process that was running opens an item: within the age the kept
        // walk answers (the documented window), even when others start ...
        {"a long-lived process opens an item", [&] { table.uses.insert(table.uses.begin(), {1, "init", "/data/c/f"}); },
         {{"/data/c", ""}}, 1, {}},
        {"another process started", [&] {
             running->push_back({50, 2});
             table.uses.push_back({50, "sh", "/data/g"});
         },
         {{"/data/c", ""}, {"/data/g", inUse("g", "sh", 50)}}, 1, {50}},
        // ... and the first check after the age walks everything again.
        {"the snapshot aged", [&] { now += 1.6; },
         {{"/data/c", inUse("c", "init", 1)}, {"/data/g", inUse("g", "sh", 50)}, {"/data/b", ""}}, 2, {}},
        {"a partial walk fails", [&] {
             running->push_back({60, 4});
             table.broken = true;
         },
         {{"/data/c", kIncomplete}}, 2, {60}},
        {"the next check walks everything", [&] { table.broken = false; },
         {{"/data/c", inUse("c", "init", 1)}, {"/data/e", inUse("e", "cat", 20)}}, 3, {}},
        {"the set unreadable", [&] { running.reset(); }, {{"/data/c", inUse("c", "init", 1)}}, 4, {}},
    };
    for (const Step& step : steps) {
        step.change();
        const size_t partialBefore = table.partialWalks.size();
        for (const auto& [path, refusal] : step.answers) {
            EXPECT_EQ(check({path}, table, shared), refusal) << step.what << ": " << path;
        }
        EXPECT_EQ(table.walks, step.walks) << step.what;
        std::vector<int32_t> walkedAlone;
        for (size_t i = partialBefore; i < table.partialWalks.size(); ++i) {
            walkedAlone.insert(walkedAlone.end(), table.partialWalks[i].begin(),
                               table.partialWalks[i].end());
        }
        EXPECT_EQ(walkedAlone, step.walkedAlone) << step.what;
    }
    EXPECT_EQ(shared->partialWalks(), static_cast<int>(table.partialWalks.size()));
    EXPECT_EQ(shared->walks(), table.walks + shared->partialWalks());
}

// The task counters spare the listing while nothing started or ended: the
// set is read again only when they changed (or cannot be read), and what
// it shows then decides as before.
TEST(SharedProcessUse, UnchangedTaskCountersSpareTheListing) {
    using ProcessSet = SharedProcessUse::ProcessSet;
    using TaskCounters = SharedProcessUse::TaskCounters;
    FakeTable table;
    table.uses = {{20, "vim", "/data/b/c.txt"}};
    ProcessSet running = {{1, 5}, {20, 7}};
    std::optional<TaskCounters> counters = TaskCounters{100, 2};
    int listings = 0;
    double now = 100;
    auto shared = std::make_shared<SharedProcessUse>(
        table, 1000,
        SharedProcessUse::Options{2.0, [&now] { return now; },
                                  [&] {
                                      ++listings;
                                      return std::optional<ProcessSet>(running);
                                  },
                                  true, [&] { return counters; }});
    struct Step {
        const char* what;
        std::function<void()> change;
        int listings;  // after the check
        int walks;     // of the whole table and partial
    };
    const std::vector<Step> steps = {
        {"the first staging", [] {}, 1, 1},
        {"nothing started or ended", [] {}, 1, 1},
        {"a thread started: read, same set", [&] { counters->first = 101; }, 2, 1},
        {"and spared again", [&] { now += 0.5; }, 2, 1},
        {"a process started", [&] {
             counters = TaskCounters{102, 3};
             running.push_back({30, 9});
             table.uses.push_back({30, "node", "/data/b/d"});
         },
         3, 2},
        {"a thread ended", [&] { counters->second = 2; }, 4, 2},
        {"counters unreadable", [&] { counters.reset(); }, 5, 2},
        {"still unreadable", [] {}, 6, 2},
        {"readable again", [&] { counters = TaskCounters{102, 2}; }, 7, 2},
        {"spared", [] {}, 7, 2},
        {"the age still counts", [&] { now += 1.6; }, 8, 3},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(check({"/data/b"}, table, shared),
                  "b is in use by vim (PID 20). Quit that process before cleanup.")
            << step.what;
        EXPECT_EQ(listings, step.listings) << step.what;
        EXPECT_EQ(shared->walks(), step.walks) << step.what;
    }
}

// The counters as the kernel gives them: a child started changes them, and
// so does its end; the fixture's texts are read as /proc writes them.
TEST(SharedProcessUse, TaskCountersChangeWhenATaskStartsOrEnds) {
    test::TempDir dir;
    dir.write("held.txt", "x");
    const auto before = SharedProcessUse::taskCounters();
    ASSERT_TRUE(before);
    std::optional<SharedProcessUse::TaskCounters> during;
    {
        test::FileHolder holder(dir.path("held.txt"));
        during = SharedProcessUse::taskCounters();
        ASSERT_TRUE(during);
        EXPECT_GT(during->first, before->first);
    }
    const auto after = SharedProcessUse::taskCounters();
    ASSERT_TRUE(after);
    EXPECT_NE(after, during);

    dir.write("proc/stat", "cpu  1 2 3\ncpu0 1 2 3\nintr 5 0 0\nctxt 77\nbtime 1\nprocesses 2639479\n"
                           "procs_running 3\nprocs_blocked 0\n");
    dir.write("proc/loadavg", "9.87 9.54 7.86 4/1093 2640001\n");
    EXPECT_EQ(SharedProcessUse::taskCounters(dir.path("proc")),
              (SharedProcessUse::TaskCounters{2639479, 1093}));
    dir.write("proc/loadavg", "9.87 9.54 7.86\n");
    EXPECT_FALSE(SharedProcessUse::taskCounters(dir.path("proc")));
    EXPECT_FALSE(SharedProcessUse::taskCounters(dir.path("missing")));
}

// The program's staging evidence on the real process table: a process that
// starts after the shared walk and holds the staged item is seen, one that
// ended is no longer reported, and this long-lived process opening the item
// after the walk is seen once the walk ages.
TEST(SharedProcessUse, StagingEvidenceFollowsTheRealProcessTable) {
    test::TempDir dir;
    dir.write("staged/held.log", "x");
    const std::string staged = dir.path("staged");
    double now = 100;
    auto shared = std::make_shared<SharedProcessUse>(
        LinuxProcessTable::shared(), ::getuid(),
        SharedProcessUse::Options{StagingEvidenceScope::kMaximumAge, [&now] { return now; },
                                  [] { return SharedProcessUse::runningProcesses(); }, true,
                                  [] { return SharedProcessUse::taskCounters(); }});
    auto stage = [&] {
        const StagingEvidenceScope staging(shared);
        return test::errorMessage(
            [&] { CleanupActiveUse::validate({staged}, dir.path("home"), CancellationToken()); });
    };
    const std::string inUse = "staged is in use by ";
    auto refusedFor = [&](pid_t pid) {
        const std::string message = stage();
        return message.rfind(inUse, 0) == 0 &&
               message.find("(PID " + std::to_string(pid) + ")") != std::string::npos;
    };
    EXPECT_EQ(stage(), "");
    EXPECT_EQ(shared->walks(), 1);
    {
        test::FileHolder holder(dir.path("staged/held.log"));
        EXPECT_TRUE(refusedFor(holder.pid())) << stage();
    }
    EXPECT_EQ(stage(), "");
    EXPECT_EQ(shared->walks() - shared->partialWalks(), 1);
    EXPECT_GE(shared->partialWalks(), 1);

    const int held = ::open(dir.path("staged/held.log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    now += StagingEvidenceScope::kMaximumAge + 0.1;
    EXPECT_TRUE(refusedFor(::getpid())) << stage();
    EXPECT_EQ(shared->walks() - shared->partialWalks(), 2);
    ::close(held);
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
