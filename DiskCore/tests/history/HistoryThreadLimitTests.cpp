// SPDX-License-Identifier: MIT
// Saving and reopening in a process that may start only a few threads: the
// store works with the threads it gets, or alone.
#include <gtest/gtest.h>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "history/HistoryFixtures.h"
#include "history/ParallelArena.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

// Runs history code under withThreadLimit with a varying number of threads allowed beside the
// caller, and has each body return its findings as one string for the test to compare. The first
// test saves, reopens and compares a large scan; the second drives the helper arena directly with
// TBB work. A run that gives no answer skips the test.
TEST(HistoryThreadLimit, SavesAndReopensWithTheThreadsItGets) {
    // Large enough for parallel checking, several waves of lines and the
    // reopening's reading thread.
    const ScanResult scan = sampleScan(40000);
    for (int extra : {0, 1, 3}) {
        TempDir dir;
        // Must come before the limited run, which creates its history folder inside this
        // directory.
        lendToThreadLimitedUser(dir.root());
        auto answer = withThreadLimit(
            extra,
            [&] {
                const std::string history = dir.path("history");
                SavedScanSnapshot record = SnapshotHistoryStore::save(scan, history, Date::now(), true);
                ScanResult reopened = ScanTreeArchive::read(record, history);
                ScanFileDiff diff = ScanFileIndex::compare(record, record, history, "", 10);
                // A warning takes the place of "saved whole", so the failed comparison shows its
                // text.
                std::string text = record.archivalWarning.value_or("saved whole");
                text += ", " + std::to_string(reopened.nodes.size()) + " nodes, " +
                        std::to_string(diff.changeCount) + " changes";
                // Stops at the first node that differs and names it, which keeps the answer short.
                for (size_t i = 0; i < scan.nodes.size(); ++i) {
                    const auto id = static_cast<int64_t>(i);
                    if (!(reopened.record(id) == scan.record(id))) {
                        return text + ", node " + std::to_string(i) + " differs";
                    }
                }
                return text;
            },
            60);
        if (!answer) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        // The scan has 10 nodes besides the 40000 bulk files, so the expected text is "saved
        // whole, 40010 nodes, 0 changes"; a record compared with itself has no changes.
        EXPECT_EQ(*answer, "saved whole, " + std::to_string(scan.nodes.size()) + " nodes, 0 changes") << extra << " threads beside the caller";
    }
}

TEST(HistoryThreadLimit, AnArenaWorksWithTheHelpersThatJoinedAndNeverAsksForWorkers) {
    for (int extra : {0, 2}) {
        auto answer = withThreadLimit(
            extra,
            [] {
                // Asks for 8 helpers where only `extra` threads may start, so helpers() must
                // report those that really joined.
                history::HelperArena helpers(8, "zz.test");
                std::mutex lock;
                std::set<std::thread::id> threads;
                std::atomic<long> sum{0};
                tbb::task_group beside;
                helpers.arena().execute([&] {
                    // Started inside the arena and waited for there too. With no helpers, the
                    // caller itself has to run this task during the wait.
                    beside.run([&] { sum += 1000; });
                    tbb::parallel_for(0, 4000, [&](int i) {
                        sum += i % 3;
                        // The sum is atomic, but std::set needs the lock.
                        std::lock_guard guard(lock);
                        threads.insert(std::this_thread::get_id());
                    });
                    beside.wait();
                });
                // The caller works as well, hence at most helpers + 1 distinct threads.
                return std::to_string(helpers.helpers()) + " helpers, sum " + std::to_string(sum.load()) +
                       (static_cast<int>(threads.size()) <= helpers.helpers() + 1 ? "" : ", too many threads");
            },
            30);
        if (!answer) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        // The loop adds 1333 full rounds of 0 + 1 + 2 = 3999, and i = 3999 adds 0; the task beside
        // it adds 1000, giving 4999.
        EXPECT_EQ(*answer, std::to_string(extra) + " helpers, sum 4999") << extra << " threads beside the caller";
    }
}
