// SPDX-License-Identifier: MIT
// The shell's idle-work queue: nothing before the window's first paint, then
// its steps in order, one per turn; the owner's input defers the next step
// until the input is quiet; closing the window drops what is left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>

#include "UiTestSupport.h"
#include "shell/IdleWork.h"

namespace zizarer {
namespace {

using uitest::turnUntil;
using uitest::waitFor;

// `count` steps, each appending its number to `ran`.
std::vector<IdleWork::Step> numbered(std::vector<int>& ran, int count, int first = 0) {
    std::vector<IdleWork::Step> steps;
    for (int i = first; i < first + count; ++i) {
        steps.push_back([&ran, i] { ran.push_back(i); });
    }
    return steps;
}

void paintOnce(QWidget& window) {
    window.show();
    window.repaint();
}

void turns(int count) {
    for (int turn = 0; turn < count; ++turn) {
        QCoreApplication::processEvents();
    }
}

TEST(IdleWork, WaitsForTheFirstPaintThenRunsItsStepsInOrderOnePerTurn) {
    QWidget window;
    window.resize(120, 80);
    std::vector<int> ran;
    auto* idle = new IdleWork(&window, numbered(ran, 3));
    turns(5);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(idle->stepsLeft(), 3u);

    paintOnce(window);
    ASSERT_TRUE(turnUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran.size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_LE(ran.size(), 2u);  // one step per turn
    // Steps posted later, also from a step, come after those already queued.
    idle->post(numbered(ran, 2, 3));
    idle->post([&ran, idle] {
        ran.push_back(5);
        idle->post([&ran] { ran.push_back(6); });
    });
    ASSERT_TRUE(waitFor([&] { return idle->stepsLeft() == 0 && ran.size() == 7; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    // An emptied queue takes new work.
    idle->post([&ran] { ran.push_back(7); });
    ASSERT_TRUE(waitFor([&] { return ran.size() == 8; }));
    EXPECT_EQ(ran.back(), 7);
}

TEST(IdleWork, InputAnywhereDefersTheNextStepUntilItIsQuiet) {
    const std::function<std::unique_ptr<QEvent>()> inputs[] = {
        [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier); },
        [] {
            return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        },
        [] {
            return std::make_unique<QWheelEvent>(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120),
                                                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        },
    };
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        SCOPED_TRACE(i);
        QWidget window;
        window.resize(120, 80);
        QWidget elsewhere;  // another window: input there counts too
        std::vector<int> ran;
        auto* idle = new IdleWork(&window, numbered(ran, 50));
        idle->setQuietInterval(60'000);  // longer than the test: only the change below ends the wait
        paintOnce(window);
        ASSERT_TRUE(turnUntil([&] { return !ran.empty(); }));
        auto event = inputs[i]();
        QCoreApplication::sendEvent(&elsewhere, event.get());
        EXPECT_TRUE(idle->isDeferred());
        const std::size_t deferredAt = ran.size();
        turns(20);
        EXPECT_EQ(ran.size(), deferredAt);
        EXPECT_FALSE(idle->isCancelled());

        // Quiet again: the rest runs, nothing lost, nothing twice.
        idle->setQuietInterval(0);
        ASSERT_TRUE(waitFor([&] { return ran.size() == 50; }));
        for (int n = 0; n < 50; ++n) {
            EXPECT_EQ(ran[static_cast<std::size_t>(n)], n);
        }
        EXPECT_FALSE(idle->isDeferred());
    }
}

TEST(IdleWork, ClosingTheWindowDropsWhatIsLeft) {
    QWidget window;
    window.resize(120, 80);
    std::vector<int> ran;
    auto* idle = new IdleWork(&window, numbered(ran, 1000));
    paintOnce(window);
    ASSERT_TRUE(turnUntil([&] { return !ran.empty(); }));
    window.close();
    EXPECT_TRUE(idle->isCancelled());
    EXPECT_EQ(idle->stepsLeft(), 0u);
    const std::size_t closedAt = ran.size();
    idle->post([&ran] { ran.push_back(-1); });
    EXPECT_EQ(idle->stepsLeft(), 0u);
    window.show();
    window.repaint();
    turns(20);
    EXPECT_EQ(ran.size(), closedAt);
    EXPECT_LT(ran.size(), 1000u);
}

// A repeating step takes one turn per part until it answers false; the
// steps behind it wait, input defers it like any step, and closing the
// window drops it.
TEST(IdleWork, ARepeatingStepTakesATurnPerPartAndHoldsTheQueue) {
    enum class Then { finish, input, close };
    for (const Then then : {Then::finish, Then::input, Then::close}) {
        SCOPED_TRACE(static_cast<int>(then));
        QWidget window;
        window.resize(120, 80);
        std::vector<int> ran;
        auto* idle = new IdleWork(&window);
        idle->setQuietInterval(60'000);
        int parts = 0;
        idle->postRepeating([&parts] { return ++parts < 5; });
        idle->post([&ran] { ran.push_back(1); });
        paintOnce(window);
        ASSERT_TRUE(turnUntil([&] { return parts > 0; }));
        EXPECT_EQ(parts, 1);
        QCoreApplication::processEvents();
        EXPECT_LE(parts, 2);  // one part per turn
        EXPECT_TRUE(ran.empty());
        if (then == Then::input) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &key);
            const int deferredAt = parts;
            turns(20);
            EXPECT_EQ(parts, deferredAt);
            idle->setQuietInterval(0);
        } else if (then == Then::close) {
            window.close();
            const int closedAt = parts;
            turns(20);
            EXPECT_EQ(parts, closedAt);
            EXPECT_TRUE(ran.empty());
            continue;
        }
        ASSERT_TRUE(turnUntil([&] { return !ran.empty(); }));
        EXPECT_EQ(parts, 5);
        EXPECT_EQ(ran, std::vector<int>{1});
        EXPECT_EQ(idle->stepsLeft(), 0u);
    }
}

TEST(IdleWork, TheFontStepsRunWithoutAWindowOfTheirOwn) {
    const auto steps = IdleWork::fontSteps();
    ASSERT_FALSE(steps.empty());
    for (const auto& step : steps) {
        step();
    }
}

}  // namespace
}  // namespace zizarer
