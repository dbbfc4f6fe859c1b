// SPDX-License-Identifier: MIT
// The model's jobs when the system refuses threads: a job waits for a
// worker that runs, asks again while other pools' idle threads end, and
// otherwise ends with the sentence that says why; none is lost.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "model/BackgroundJobs.h"
#include "model/WorkerThreads.h"
#include "support/ChildRun.h"

namespace zizarer {
namespace {

// Runs `count` jobs and processes events until all have published (at most
// a minute); returns what they published.
std::string runJobs(int count) {
    QObject context;
    BackgroundJobs jobs(&context, 4);
    std::atomic<int> ran{0};
    int published = 0;
    std::string outcomes;
    for (int i = 0; i < count; ++i) {
        jobs.run([&ran](const diskcore::CancellationToken&) { return ++ran; },
                 [&](JobOutcome<int>& outcome) {
                     ++published;
                     if (outcome.error) {
                         outcomes += "error: " + outcome.errorMessage() + "\n";
                     }
                 });
    }
    QElapsedTimer clock;
    clock.start();
    while (published < count && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return std::to_string(published) + " published, " + std::to_string(ran.load()) + " ran\n" + outcomes;
}

}  // namespace

TEST(BackgroundJobsThreadLimit, JobsRunOnTheWorkersThereAreOrEndWithTheReason) {
    // One thread to be had: every job runs on it in turn.
    auto one = diskcore::test::withThreadLimit(1, [] { return runJobs(6); }, 90);
    if (!one) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    EXPECT_EQ(*one, "6 published, 6 ran\n");

    // A thread held by another owner that lets it go: the jobs wait for it.
    auto later = diskcore::test::withThreadLimit(
        1,
        [] {
            std::atomic<bool> release{false};
            std::thread other([&] {
                while (!release) {
                    std::this_thread::yield();
                }
            });
            QObject context;
            BackgroundJobs jobs(&context, 2);
            bool published = false;
            std::string text;
            jobs.run([](const diskcore::CancellationToken&) { return 7; },
                     [&](JobOutcome<int>& outcome) {
                         published = true;
                         text = outcome.value ? std::to_string(*outcome.value) : outcome.errorMessage();
                     });
            QElapsedTimer clock;
            clock.start();
            while (!published && clock.elapsed() < 60000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                if (clock.elapsed() > 600) {
                    release = true;  // the other owner is done with its thread
                }
            }
            other.join();
            return published ? text : std::string("not published");
        },
        90);
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, "7");

    // No thread at all: each job ends with the sentence, none runs.
    auto none = diskcore::test::withThreadLimit(0, [] { return runJobs(2); }, 90);
    ASSERT_TRUE(none);
    const std::string refused =
        "error: The system refused to start another thread for this work. Close some programs and try again.\n";
    EXPECT_EQ(*none, "2 published, 0 ran\n" + refused + refused);
}

TEST(WorkerThreads, JobsQueuedAtOnceBesideOneIdleWorkerEachGetAWorker) {
    auto workers = WorkerThreads::make(3, std::nullopt);
    workers->start([] {});
    workers->waitForDone();  // one worker now waits for work
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool open = false;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(workers->start([&] {
            std::unique_lock lock(mutex);
            ++inside;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        }));
    }
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside == 3; }))
            << "three jobs held at once need three workers; " << inside << " ran";
        open = true;
    }
    changed.notify_all();
    workers->waitForDone();
}

}  // namespace zizarer
