// SPDX-License-Identifier: MIT
// The AI sessions model's runs, and the list orders.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ModelTestSupport.h"
#include "model/aiSessions/AISessionSort.h"
#include "model/aiSessions/AISessionsModel.h"

using namespace zizarer;
using namespace zizarer::test;
using diskcore::AISessionInventoryReport;
using diskcore::AISessionRecord;

namespace {

// The single record's path is the mark by which a test tells which run's report was published.
AISessionInventoryReport reportWith(const std::string& path) {
    AISessionInventoryReport report;
    AISessionRecord record;
    record.path = path;
    report.sessions.push_back(record);
    return report;
}

// An inventory whose runs finish when the test releases them, in any order.
struct GatedInventory {
    // Guards the list of gates, which runs extend while the test reads it. The gate values are
    // atomic, so a waiting run polls its own without the lock.
    std::mutex mutex;
    // Held by shared pointers, so growth of the vector does not move a gate that a run is polling.
    std::vector<std::shared_ptr<std::atomic<int>>> gates;  // 0 wait, 1 report, 2 fail
    AISessionsModel::Discover discover() {
        // The function keeps a pointer to this object, so the inventory has to outlive the model's
        // runs. The tests declare it before the model for that reason.
        return [this](const diskcore::CancellationToken& cancel) {
            auto gate = std::make_shared<std::atomic<int>>(0);
            size_t index;
            {
                std::lock_guard lock(mutex);
                gates.push_back(gate);
                // Taken after the push, so run paths count from 1 while release() counts from 0:
                // release(1, 1) lets "/run2" finish.
                index = gates.size();
            }
            while (*gate == 0) {
                // Lets a cancelled run leave even though its gate is never opened.
                cancel.throwIfCancelled();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (*gate == 2) {
                throw std::runtime_error("walk failed");
            }
            return reportWith("/run" + std::to_string(index));
        };
    }
    bool waitForRuns(size_t count) {
        return waitUntil([&] {
            std::lock_guard lock(mutex);
            return gates.size() >= count;
        });
    }
    void release(size_t index, int how) {
        // A run adds its gate some time after load() is called, so the gate is awaited before it
        // is indexed.
        ASSERT_TRUE(waitForRuns(index + 1));
        std::lock_guard lock(mutex);
        *gates[index] = how;
    }
};

}  // namespace

TEST(AISessionsModel, OnlyTheNewestRunPublishes) {
    GatedInventory inventory;
    AISessionsModel model(inventory.discover());
    model.load();
    // The first run must hold gate 0 before the second starts; otherwise the two could take their
    // gates in either order and the paths would not tell them apart.
    ASSERT_TRUE(inventory.waitForRuns(1));
    model.load();
    inventory.release(1, 1);
    inventory.release(0, 1);  // finishing last, if it still runs: dropped
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    ASSERT_TRUE(model.report());
    EXPECT_EQ(model.report()->sessions[0].path, "/run2");
    // The generation counts the calls of load(), the superseded one included.
    EXPECT_EQ(model.loadGeneration(), 2);
}

TEST(AISessionsModel, AFailedRefreshKeepsTheReportAndTheNextLoadClearsTheSentence) {
    GatedInventory inventory;
    AISessionsModel model(inventory.discover());
    model.load();
    inventory.release(0, 2);
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    EXPECT_FALSE(model.report());
    EXPECT_EQ(model.errorMessage(), std::string(AISessionsModel::kFailure));

    model.load();
    // The gate of this run is still shut, so the sentence can have been cleared by load() alone
    // and not by a result.
    EXPECT_FALSE(model.errorMessage()) << "a new run clears the sentence at once";
    inventory.release(1, 1);
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    model.load();
    EXPECT_TRUE(model.loading());
    EXPECT_TRUE(model.report()) << "the earlier report stays during a refresh";
    // The third run fails over the report of the second: "/run2" stays and the sentence stands
    // beside it.
    inventory.release(2, 2);
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    EXPECT_EQ(model.report()->sessions[0].path, "/run2");
    EXPECT_TRUE(model.errorMessage());
}

TEST(AISessionsModel, CancellingPublishesNothingButTheEndOfLoading) {
    GatedInventory inventory;
    AISessionsModel model(inventory.discover());
    model.load();
    // The gate is never released, so the run cannot deliver a report. The exception that ends it
    // must not turn into the failure sentence either.
    model.cancel();
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    EXPECT_FALSE(model.report());
    EXPECT_FALSE(model.errorMessage());
}

TEST(AISessionSort, OrdersAsTabled) {
    auto record = [](const char* path, double modified, int64_t bytes) {
        AISessionRecord r;
        r.path = path;
        r.modified = diskcore::Date{modified};
        r.allocatedBytes = bytes;
        return r;
    };
    auto paths = [](const std::vector<AISessionRecord>& records) {
        std::vector<std::string> result;
        for (const auto& r : records) {
            result.push_back(r.path);
        }
        return result;
    };
    // The input puts b before a and s2 before s10, the reverse of their order by path, so each way
    // of breaking a tie gives a different list. By path, "s10" precedes "s2" because '1' sorts
    // before '2'.
    std::vector<AISessionRecord> sessions = {
        record("/b/x.jsonl", 10, 512), record("/a/x.jsonl", 10, 512),
        record("/p/s2.jsonl", 5, 4096), record("/p/s10.jsonl", 5, 4096),
        record("/new.jsonl", 20, 512)};
    EXPECT_EQ(paths(filteredSessions(sessions, "", AISessionSort::recent)),
              (std::vector<std::string>{"/new.jsonl", "/a/x.jsonl", "/b/x.jsonl", "/p/s10.jsonl",
                                        "/p/s2.jsonl"}));
    EXPECT_EQ(paths(filteredSessions(sessions, "", AISessionSort::oldest)),
              (std::vector<std::string>{"/p/s10.jsonl", "/p/s2.jsonl", "/a/x.jsonl", "/b/x.jsonl",
                                        "/new.jsonl"}));
    // Among the three records of 512 bytes the newer date goes first, so "/new.jsonl" with 20
    // precedes the two with 10.
    EXPECT_EQ(paths(filteredSessions(sessions, "", AISessionSort::size)),
              (std::vector<std::string>{"/p/s2.jsonl", "/p/s10.jsonl", "/new.jsonl", "/b/x.jsonl",
                                        "/a/x.jsonl"}))
        << "equal size and date keep the report's order";
    EXPECT_EQ(paths(filteredSessions(sessions, "S10", AISessionSort::recent)),
              std::vector<std::string>{"/p/s10.jsonl"});
    // The stored names are matched with their capitals; an unknown one gives no value instead of a
    // default order.
    EXPECT_EQ(aiSessionSortFromRaw("recent"), std::nullopt);
    EXPECT_EQ(aiSessionSortFromRaw("Recent"), AISessionSort::recent);
}
