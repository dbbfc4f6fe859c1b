// SPDX-License-Identifier: MIT
// The pages' coalesced rebuild: once per turn of the event loop, at once on
// request, never after its page is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "pages/common/CoalescedRebuild.h"

namespace zizarer {
namespace {

// Far longer than any test takes: a request with this delay is still
// pending at the end of the test unless something brought it forward.
constexpr int kLater = 600000;

void nextTurn() {
    QCoreApplication::processEvents();
}

constexpr CoalescedRebuild::Turn kTurns[] = {CoalescedRebuild::Turn::withPostedEvents,
                                             CoalescedRebuild::Turn::afterPostedEvents};

TEST(CoalescedRebuild, ManyRequestsInOneTurnRebuildOnceOnTheNextTurn) {
    for (const auto turn : kTurns) {
        SCOPED_TRACE(static_cast<int>(turn));
        int rebuilds = 0;
        CoalescedRebuild rebuild([&] { ++rebuilds; }, turn);
        QObject first;
        QObject second;
        rebuild.follow(&first, &QObject::objectNameChanged);
        rebuild.follow(&second, &QObject::objectNameChanged);

        first.setObjectName(QStringLiteral("a"));
        second.setObjectName(QStringLiteral("b"));
        first.setObjectName(QStringLiteral("c"));
        rebuild.schedule();
        EXPECT_EQ(rebuilds, 0);
        EXPECT_TRUE(rebuild.isPending());
        nextTurn();
        EXPECT_EQ(rebuilds, 1);
        EXPECT_FALSE(rebuild.isPending());
        nextTurn();
        EXPECT_EQ(rebuilds, 1);

        // A later change asks again.
        second.setObjectName(QStringLiteral("d"));
        nextTurn();
        EXPECT_EQ(rebuilds, 2);
    }
}

TEST(CoalescedRebuild, TheTurnDecidesWhetherPostedEventsGoFirst) {
    // Only the posted events are delivered here: a rebuild with them runs,
    // one after them waits for the timers of the turn.
    int withPosted = 0;
    int afterPosted = 0;
    CoalescedRebuild first([&] { ++withPosted; }, CoalescedRebuild::Turn::withPostedEvents);
    CoalescedRebuild second([&] { ++afterPosted; }, CoalescedRebuild::Turn::afterPostedEvents);
    first.schedule();
    second.schedule();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(withPosted, 1);
    EXPECT_EQ(afterPosted, 0);
    EXPECT_TRUE(second.isPending());
    nextTurn();
    EXPECT_EQ(afterPosted, 1);
}

TEST(CoalescedRebuild, NowRebuildsAtOnceAndDropsWhatWasPending) {
    int rebuilds = 0;
    CoalescedRebuild rebuild([&] { ++rebuilds; });
    rebuild.schedule();
    rebuild.scheduleWithin(kLater);
    rebuild.now();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(rebuild.isPending());
    nextTurn();
    EXPECT_EQ(rebuilds, 1);

    // A delayed request alone is dropped the same way.
    rebuild.scheduleWithin(kLater);
    rebuild.now();
    EXPECT_FALSE(rebuild.isPending());
    EXPECT_EQ(rebuilds, 2);
}

TEST(CoalescedRebuild, ARequestMadeDuringTheRebuildRunsOnTheFollowingTurn) {
    int rebuilds = 0;
    std::unique_ptr<CoalescedRebuild> rebuild;
    rebuild = std::make_unique<CoalescedRebuild>([&] {
        if (++rebuilds == 1) {
            rebuild->schedule();
        }
    });
    rebuild->schedule();
    nextTurn();
    EXPECT_GE(rebuilds, 1);
    nextTurn();
    EXPECT_EQ(rebuilds, 2);
    EXPECT_FALSE(rebuild->isPending());

    // The same from inside now().
    rebuilds = 0;
    rebuild->now();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(rebuild->isPending());
    nextTurn();
    EXPECT_EQ(rebuilds, 2);
}

TEST(CoalescedRebuild, TheSoonerOfTwoDelaysWins) {
    struct Case {
        const char* name;
        int firstDelay;
        int secondDelay;
        bool rebuiltNextTurn;
    };
    const Case cases[] = {
        {"a later request does not postpone the next turn", 0, kLater, true},
        {"the next turn brings a delayed request forward", kLater, 0, true},
        {"a delayed request waits", kLater, kLater * 2, false},
    };
    for (const auto turn : kTurns) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(turn));
            int rebuilds = 0;
            CoalescedRebuild rebuild([&] { ++rebuilds; }, turn);
            rebuild.scheduleWithin(c.firstDelay);
            rebuild.scheduleWithin(c.secondDelay);
            nextTurn();
            nextTurn();
            EXPECT_EQ(rebuilds, c.rebuiltNextTurn ? 1 : 0);
            EXPECT_EQ(rebuild.isPending(), !c.rebuiltNextTurn);
        }
    }
}

TEST(CoalescedRebuild, NothingRunsOnceItIsDestroyed) {
    int rebuilds = 0;
    QObject sender;
    {
        auto rebuild = std::make_unique<CoalescedRebuild>([&] { ++rebuilds; });
        rebuild->follow(&sender, &QObject::objectNameChanged);
        rebuild->schedule();
        rebuild->scheduleWithin(1);
    }
    sender.setObjectName(QStringLiteral("after"));
    nextTurn();
    EXPECT_EQ(rebuilds, 0);
}

}  // namespace
}  // namespace zizarer
