// SPDX-License-Identifier: MIT
// Animations, the scroll arithmetic, and the reveal and zoom controllers.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "TestApp.h"
#include "quovaryui/motion/QVLayerEffect.h"
#include "quovaryui/motion/QVMotion.h"
#include "quovaryui/motion/QVReveal.h"
#include "quovaryui/motion/QVScrollTransition.h"
#include "quovaryui/motion/QVZoom.h"

using namespace quovary;

// Samples the press curve at a hundred steps and requires that it never falls and never passes 1,
// which rules out a spring that swings around its target.
TEST(QVMotionTest, SpringsAreCriticallyDampedAndEndAtRest) {
    EXPECT_EQ(QVMotion::press().durationMs, 220);
    EXPECT_EQ(QVMotion::state().durationMs, 441);
    const QEasingCurve& curve = QVMotion::press().curve;
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    double previous = 0;
    for (int i = 1; i <= 100; ++i) {
        const double value = curve.valueForProgress(i / 100.0);
        EXPECT_GE(value, previous);  // no overshoot, no bounce
        EXPECT_LE(value, 1.0);
        previous = value;
    }
    // Half the duration in, a critically damped spring is most of the way.
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.94, 0.02);
}

TEST(QVMotionTest, RevealIsASlowCubicEaseOut) {
    const QVAnimation& reveal = QVMotion::reveal();
    EXPECT_EQ(reveal.durationMs, 900);
    EXPECT_NEAR(reveal.curve.valueForProgress(0), 0, 1e-9);
    EXPECT_NEAR(reveal.curve.valueForProgress(1), 1, 1e-9);
    // A plain cubic ease-out, 1 - (1 - t)^3, gives only about 0.58 at a quarter of the time, so
    // 0.7 demands a steeper start than that.
    EXPECT_GT(reveal.curve.valueForProgress(0.25), 0.7);  // fast start, long settle
}

// The phase depends on the share of the view's own extent that lies inside the viewport. A view of
// 100 at 485 shows 500 - 485 = 15, which is 15 % and enough; at 486 it shows 14 and is not. At the
// top, -85 leaves 15 visible and -86 leaves 14. A view of 1000 at -100 fills the whole viewport,
// which is half of its extent.
TEST(QVScrollTransitionTest, RevealCountsAViewInPlaceFromFifteenPercent) {
    const struct {
        double start, extent;
        QVScrollPhase phase;
    } cases[] = {
        {0, 100, QVScrollPhase::identity},          // fully visible (viewport 0-500)
        {485, 100, QVScrollPhase::identity},        // exactly 15 % at the bottom
        {486, 100, QVScrollPhase::bottomTrailing},  // 14 %
        {900, 100, QVScrollPhase::bottomTrailing},  // far below
        {-85, 100, QVScrollPhase::identity},        // 15 % at the top
        {-86, 100, QVScrollPhase::topLeading},     {-400, 100, QVScrollPhase::topLeading},
        {-100, 1000, QVScrollPhase::identity},    // taller than the viewport
        {400, 0, QVScrollPhase::bottomTrailing},  // no extent: never in place
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVScrollTransition::revealPhase(c.start, c.extent, 0, 500), c.phase)
            << c.start << "+" << c.extent;
    }
    EXPECT_EQ(QVScrollTransition::revealLook(QVScrollPhase::identity), (QVRevealLook{1, 0}));
    // Both phases out of place have the same look, transparent and offset by 32, so the offset
    // does not change sign with the edge the view is beyond.
    EXPECT_EQ(QVScrollTransition::revealLook(QVScrollPhase::topLeading), (QVRevealLook{0, 32}));
    EXPECT_EQ(QVScrollTransition::revealLook(QVScrollPhase::bottomTrailing), (QVRevealLook{0, 32}));
}

TEST(QVScrollTransitionTest, ZoomShrinksTowardTheTopOnlyBeyondTheTopEdge) {
    const struct {
        double value, scale;
    } scales[] = {{-1, 0.82}, {-0.5, 0.91}, {-0.25, 0.955}, {0, 1}, {0.5, 1}, {1, 1}};
    // The expected scales follow 1 + 0.18 * value below zero, so -0.25 gives 1 - 0.045 = 0.955.
    // From zero upward the scale stays at 1.
    for (const auto& c : scales) {
        EXPECT_NEAR(QVScrollTransition::zoomScale(c.value), c.scale, 1e-12) << c.value;
    }
    EXPECT_EQ(QVScrollTransition::zoomPhaseValue(10, 100, 0), 0);
    EXPECT_EQ(QVScrollTransition::zoomPhaseValue(-50, 100, 0), -0.5);
    // The raw share is -150 / 100 = -1.5, held at -1.
    EXPECT_EQ(QVScrollTransition::zoomPhaseValue(-150, 100, 0), -1);
    // With no extent there is nothing to divide by, so a start above the edge counts as wholly
    // beyond it.
    EXPECT_EQ(QVScrollTransition::zoomPhaseValue(-1, 0, 0), -1);
}

// A scroll area 300 points tall over a column: a spacer 1000 points tall,
// then the watched widget (100 tall), then another spacer.
class ScrollFixture : public ::testing::Test {
protected:
    void SetUp() override {
        test::app();
        // The lambda holds this fixture's address, so TearDown must replace the source before the
        // fixture is destroyed.
        QVMotion::setReduceMotionSource([this] { return m_reduce; });
        m_area.setFixedSize(400, 300);
        // Lets the scroll area size the column to the viewport's width and to the height its
        // layout asks for.
        m_area.setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* top = new QWidget;
        top->setFixedHeight(1000);
        m_watched = new QWidget;
        m_watched->setFixedHeight(100);
        auto* bottom = new QWidget;
        bottom->setFixedHeight(1000);
        layout->addWidget(top);
        layout->addWidget(m_watched);
        layout->addWidget(bottom);
        m_area.setWidget(column);
        // Must be set before show(), so that the area is laid out as a visible widget without a
        // window appearing.
        m_area.setAttribute(Qt::WA_DontShowOnScreen);
        m_area.show();
        // Lets the pending layout run, so the watched widget really is at 1000 before a test
        // measures it.
        QCoreApplication::processEvents();
    }
    void TearDown() override { QVMotion::setReduceMotionSource({}); }

    // The column is 2100 tall and the area 300, so the values used here, up to 1200, are inside
    // the bar's range. Handling events also runs the evaluation that scrolling schedules, which
    // may start an animation; tests that need the final look call refresh() afterwards.
    void scrollTo(int value) {
        m_area.verticalScrollBar()->setValue(value);
        QCoreApplication::processEvents();
    }
    QVMotionTransform motion() const {
        // The cast gives null both for a widget with no effect and for one with another kind of
        // effect. Either then reads as a default transform.
        auto* effect = qobject_cast<QVLayerEffect*>(m_watched->graphicsEffect());
        return effect ? effect->motion() : QVMotionTransform{};
    }

    // Read when the source is called, so a test can switch it after SetUp, before it creates its
    // controllers.
    bool m_reduce = false;
    QScrollArea m_area;
    QWidget* m_watched = nullptr;
};

TEST_F(ScrollFixture, RevealHidesAViewOutOfSightAndShowsItInPlace) {
    QVReveal* reveal = qvReveal(m_watched);
    EXPECT_EQ(qvReveal(m_watched), reveal);  // once per widget
    // refresh() applies the look of the current position at once, with no fade, so the checks that
    // follow can compare exact values.
    reveal->refresh();
    EXPECT_EQ(reveal->phase(), QVScrollPhase::bottomTrailing);
    EXPECT_EQ(motion().opacity, 0);
    EXPECT_EQ(motion().translation, QPointF(0, 32));

    scrollTo(800);  // the widget sits at 200-300 of the viewport
    reveal->refresh();
    EXPECT_EQ(reveal->phase(), QVScrollPhase::identity);
    EXPECT_TRUE(motion().isIdentity());

    scrollTo(1200);  // wholly above
    reveal->refresh();
    EXPECT_EQ(reveal->phase(), QVScrollPhase::topLeading);
    EXPECT_EQ(motion().opacity, 0);
}

TEST_F(ScrollFixture, RevealAnimatesWhenTheViewEntersWhileScrolling) {
    QVReveal* reveal = qvReveal(m_watched);
    // Puts the widget in its hidden state first, so that scrolling it into place has something to
    // animate from.
    reveal->refresh();
    m_area.verticalScrollBar()->setValue(800);
    QCoreApplication::processEvents();  // the scheduled, animated evaluation
    // The phase changes as soon as the animation begins, while the look is still on its way there.
    EXPECT_EQ(reveal->phase(), QVScrollPhase::identity);
    EXPECT_LT(reveal->look().opacity, 1.0);  // still fading in
}

TEST_F(ScrollFixture, ReducedMotionLeavesRevealAndZoomAlone) {
    m_reduce = true;
    QVReveal* reveal = qvReveal(m_watched);
    QVZoom* zoom = qvZoom(m_watched);
    scrollTo(1050);  // half beyond the top
    reveal->refresh();
    zoom->refresh();
    EXPECT_EQ(reveal->phase(), QVScrollPhase::identity);
    // At this scroll position the zoom test below expects 0.91, so a scale of 1 comes from reduced
    // motion and not from where the widget is.
    EXPECT_EQ(zoom->scale(), 1);
    EXPECT_TRUE(motion().isIdentity());
}

TEST_F(ScrollFixture, ZoomFollowsTheShareBeyondTheTopEdge) {
    QVZoom* zoom = qvZoom(m_watched);
    // The widget starts at 1000 - 1050 = -50, half of its 100 above the edge, which gives -0.5 and
    // a scale of 1 - 0.18 / 2 = 0.91.
    scrollTo(1050);
    zoom->refresh();
    EXPECT_DOUBLE_EQ(zoom->phaseValue(), -0.5);
    EXPECT_DOUBLE_EQ(zoom->scale(), 0.91);
    EXPECT_DOUBLE_EQ(motion().scale, 0.91);
    // The anchor is the middle of the top edge, so the widget shrinks toward its top and stays
    // centred sideways.
    EXPECT_EQ(motion().anchor, QPointF(m_watched->width() / 2.0, 0));

    scrollTo(1200);
    zoom->refresh();
    // The widget is 200 above the edge, twice its height, but the share stops at -1 and the scale
    // at 0.82.
    EXPECT_DOUBLE_EQ(zoom->scale(), 0.82);

    scrollTo(0);  // below the bottom edge: unchanged
    zoom->refresh();
    EXPECT_DOUBLE_EQ(zoom->scale(), 1);
}

TEST_F(ScrollFixture, AWidgetOutsideAnyScrollAreaKeepsItsLook) {
    QWidget loose;
    QVReveal* reveal = qvReveal(&loose);
    reveal->refresh();
    // With no scroll area there is no viewport to measure against, so the widget counts as in
    // place.
    EXPECT_EQ(reveal->scrollArea(), nullptr);
    EXPECT_EQ(reveal->phase(), QVScrollPhase::identity);
    EXPECT_EQ(qvReveal(nullptr), nullptr);
}
