// SPDX-License-Identifier: MIT
// The idle warm-up: nothing before the window's first paint, one step per
// turn after it, and nothing more once the user acts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/IdleWarmup.h"

namespace zizarer {
namespace {

// Drives IdleWarmup by hand to show when its steps run and what ends them. The chain tests hand it
// a list of identical steps that bump a counter owned by the test, paint the window, and then turn
// the event loop until the counter moves. Because the steps hold that counter by reference, no
// turn may run them once the test has returned. The last test calls the real font steps directly,
// without the chain.
std::vector<IdleWarmup::Step> counting(int& runs, int count) {
    return std::vector<IdleWarmup::Step>(static_cast<std::size_t>(count), [&runs] { ++runs; });
}

void paintOnce(QWidget& window) {
    window.show();
    window.repaint();
}

// Turns the event loop one turn at a time until `done`.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
    }
    // Asked once more, so a condition met on the very last turn before the five seconds ran out
    // still counts.
    return done();
}

TEST(IdleWarmup, WaitsForTheFirstPaintThenRunsOneStepPerTurn) {
    QWidget window;
    window.resize(120, 80);
    int runs = 0;
    auto* warmup = new IdleWarmup(&window, counting(runs, 3));
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(warmup->stepsLeft(), 3u);

    paintOnce(window);
    ASSERT_TRUE(waitFor([&] { return runs >= 1; }));
    // waitFor looks at the counter after each turn, so two steps run in a single turn would show
    // up here as 2.
    EXPECT_EQ(runs, 1);
    QCoreApplication::processEvents();
    // An upper bound rather than exactly 2, since a turn may also pass without a step.
    EXPECT_LE(runs, 2);  // one step per turn
    ASSERT_TRUE(waitFor([&] { return warmup->isStopped(); }));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(warmup->stepsLeft(), 0u);
}

TEST(IdleWarmup, TheUserActingAnywhereStopsTheChain) {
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
        int runs = 0;
        // With 1000 steps the chain cannot simply run dry before the input arrives, so a stop
        // below that count comes from the event.
        auto* warmup = new IdleWarmup(&window, counting(runs, 1000));
        paintOnce(window);
        ASSERT_TRUE(waitFor([&] { return runs >= 1; }));
        auto event = inputs[i]();
        // sendEvent delivers before it returns, so the stop has to show at once, without another
        // turn.
        QCoreApplication::sendEvent(&elsewhere, event.get());
        EXPECT_TRUE(warmup->isStopped());
        const int stoppedAt = runs;
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(runs, stoppedAt);
        EXPECT_EQ(warmup->stepsLeft(), 0u);
        EXPECT_LT(runs, 1000);
    }
}

TEST(IdleWarmup, TheFontStepsRunWithoutAWindowOfTheirOwn) {
    const auto steps = IdleWarmup::fontSteps();
    ASSERT_FALSE(steps.empty());
    for (const auto& step : steps) {
        step();
    }
}

}  // namespace
}  // namespace zizarer
