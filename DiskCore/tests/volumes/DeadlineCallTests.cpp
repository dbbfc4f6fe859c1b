// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "diskcore/volumes/DeadlineCall.h"
#include "support/ChildRun.h"

using namespace diskcore;

namespace {

// A call that blocks until released, like statvfs on a dead mount.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void wait() {
        std::unique_lock lock(mutex);
        // The predicate is checked under the lock before sleeping, so a release that comes before
        // the wait is not lost and a spurious wakeup does not end it.
        opened.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

}  // namespace

TEST(DeadlineCall, AnswersInTime) {
    auto value = std::make_shared<int>(0);
    EXPECT_TRUE(DeadlineCall::run("quick", 5, [value] { *value = 7; }));
    EXPECT_EQ(*value, 7);
}

TEST(DeadlineCall, AHangingCallIsAbandonedAndBlocksOnlyItsOwnKey) {
    // The closure holds its own reference to the gate because the abandoned call still waits on it
    // after run has returned.
    auto gate = std::make_shared<Gate>();
    // The count is shared by all callers, so the test compares against its value at the start and
    // not against zero.
    std::size_t before = DeadlineCall::abandonedCount();
    EXPECT_FALSE(DeadlineCall::run("dead-mount", 0.05, [gate] { gate->wait(); }));
    EXPECT_EQ(DeadlineCall::abandonedCount(), before + 1);

    // The same mount is not probed again while its call still hangs...
    bool started = false;
    EXPECT_FALSE(DeadlineCall::run("dead-mount", 5, [&started] { started = true; }));
    EXPECT_FALSE(started);
    // ...other mounts are.
    EXPECT_TRUE(DeadlineCall::run("other-mount", 5, [] {}));

    gate->release();
    bool again = false;
    // The released call finishes on its own thread, so its key becomes free a little later.
    // Polling allows up to 200 pauses of 5 ms, about one second.
    for (int i = 0; i < 200 && !again; ++i) {
        again = DeadlineCall::run("dead-mount", 5, [] {});
        if (!again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_TRUE(again);
    // The count falls once the hanging call has ended, so it tells how many are stuck now, not how
    // many ever were.
    EXPECT_EQ(DeadlineCall::abandonedCount(), before);
}

TEST(DeadlineCall, WithoutAThreadTheCallIsNotMadeAndThereIsNoAnswer) {
    auto answer = test::withThreadLimit(0, [] {
        auto made = std::make_shared<bool>(false);
        const bool inTime = DeadlineCall::run("no-thread", 5, [made] { *made = true; });
        // The same key is free again afterwards.
        const bool again = DeadlineCall::run("no-thread", 5, [] {});
        return std::string(inTime ? "answered" : "no answer") + (*made ? ", made" : ", not made") +
               (again ? ", again answered" : ", again no answer");
    });
    // An empty result means the limit could not be set, so nothing was tested.
    if (!answer) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    EXPECT_EQ(*answer, "no answer, not made, again no answer");
}
