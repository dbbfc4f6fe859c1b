// SPDX-License-Identifier: MIT
// Shared results let go of on the interface thread are freed on a worker,
// once; anywhere else, or with no pool to take them, they are freed inline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>

#include "model/FreedOffThread.h"
#include "model/aiSessions/AISessionsModel.h"
#include "support/ChildRun.h"

using namespace zizarer;

namespace {

// Where and how often a Counted was destroyed.
struct Destructions {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::thread::id thread;
};

struct Counted {
    Destructions* destructions;
    std::vector<std::string> records = std::vector<std::string>(1000, std::string(40, 'r'));
    ~Counted() {
        if (!destructions) {
            return;  // a moved-from value
        }
        std::lock_guard lock(destructions->mutex);
        destructions->thread = std::this_thread::get_id();
        ++destructions->count;
    }
    Counted(Destructions* d) : destructions(d) {}
    Counted(Counted&& other) noexcept
        : destructions(std::exchange(other.destructions, nullptr)), records(std::move(other.records)) {}
};

enum class LetGo { interfaceThread, worker };

struct Case {
    const char* name;
    bool shownElsewhere;  // a second holder (the page showing it) lets go last
    LetGo where;
    bool freedOnWorker;
};

}  // namespace

TEST(FreedOffThread, TheLastHolderDecidesWhereTheResultIsFreed) {
    const Case cases[] = {
        {"superseded while hidden", false, LetGo::interfaceThread, true},
        {"superseded while shown, the page lets go later", true, LetGo::interfaceThread, true},
        {"the last holder is a worker", false, LetGo::worker, false},
        {"shown, the page's worker lets go last", true, LetGo::worker, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Destructions destructions;
        auto owner = makeFreedOffInterfaceThread(Counted(&destructions));
        auto page = c.shownElsewhere ? owner : nullptr;
        std::thread::id lastHolder = std::this_thread::get_id();
        if (c.where == LetGo::interfaceThread) {
            owner.reset();
            page.reset();
        } else {
            std::thread worker([held = std::move(owner), shown = std::move(page)]() mutable {
                held.reset();
                shown.reset();
            });
            lastHolder = worker.get_id();
            worker.join();
        }
        freeingPool()->waitForDone();
        EXPECT_EQ(destructions.count, 1);
        // Freed inline by the last holder, or by a third thread: the pool's.
        EXPECT_EQ(destructions.thread == lastHolder, !c.freedOnWorker);
        EXPECT_NE(destructions.thread, std::this_thread::get_id());
    }
}

TEST(FreedOffThread, FreeingWaitsForTheWorkerOnlyWhileThePoolTakesIt) {
    // While the pool's workers are busy, a result let go of on the interface
    // thread is not freed yet; with no pool (the process at exit) or off the
    // interface thread it is freed before the call returns.
    struct Row {
        const char* name;
        bool withPool;
        bool fromWorker;
        int freedBeforeReturn;
    };
    const Row rows[] = {
        {"interface thread, pool running", true, false, 0},
        {"interface thread, pool gone", false, false, 1},
        {"worker thread, pool running", true, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto pool = WorkerThreads::make(1, std::nullopt);
        std::atomic<bool> open{false};
        pool->start([&] {
            while (!open) {
                QThread::msleep(1);
            }
        });
        std::atomic<int> freed{0};
        const auto call = [&] {
            freeOffInterfaceThread([&] { ++freed; }, row.withPool ? pool.get() : nullptr);
        };
        int before = 0;
        if (row.fromWorker) {
            std::thread([&] {
                call();
                before = freed;
            }).join();
        } else {
            call();
            before = freed;
        }
        EXPECT_EQ(before, row.freedBeforeReturn);
        open = true;
        pool->waitForDone();
        EXPECT_EQ(freed, 1);
    }
}

TEST(FreedOffThread, WithoutAThreadForTheWorkerTheResultIsFreedAtOnce) {
    auto answer = diskcore::test::withThreadLimit(
        0,
        [] {
            auto pool = WorkerThreads::make(1, std::nullopt);
            int freed = 0;
            freeOffInterfaceThread([&] { ++freed; }, pool.get());
            const int before = freed;
            pool->waitForDone();
            return std::to_string(before) + " before the return, " + std::to_string(freed) + " in all";
        },
        30);
    if (!answer) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    EXPECT_EQ(*answer, "1 before the return, 1 in all");
}

TEST(FreedOffThread, TheSessionsReportIsFreedOffTheInterfaceThread) {
    AISessionsModel model([](const diskcore::CancellationToken&) {
        return diskcore::AISessionInventoryReport{};
    });
    for (int run = 0; run < 2; ++run) {
        model.load();
        model.waitForIdle();
        QCoreApplication::processEvents();
        ASSERT_TRUE(model.report());
        EXPECT_TRUE(std::get_deleter<FreedOffInterfaceThread<diskcore::AISessionInventoryReport>>(
            model.report()));
    }
    EXPECT_EQ(model.reportVersion(), 2);
}
