// SPDX-License-Identifier: MIT
// Where the application's windows open: on the main window's screen,
// centred on it, or back where they were left while that place is on a
// screen.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "pages/common/WindowPlacement.h"

namespace zizarer {
namespace {

TEST(WindowPlacement, OnTheMainWindowsScreenCentredOrWhereItWasLeft) {
    const QSize settings(620, 520);
    const QRect left(0, 0, 1600, 1000);
    // Starts where the left screen ends but is only 800 high, so points right of x = 1600 and
    // below y = 800 lie on no screen.
    const QRect right(1600, 0, 1280, 800);
    struct Case {
        const char* title;
        QRect anchor;
        QList<QRect> screens;
        // Only a top-left corner is remembered; the size always comes from the settings argument.
        std::optional<QPoint> remembered;
        QRect placed;
    };
    // Centring puts the window's middle on the anchor's, then moves it inside the chosen screen.
    // In the first case the anchor's centre is (600, 450), less half of 620 by 520, giving (290,
    // 190). In the second, y would be 849 - 260 = 589, but the lowest that fits is 1000 - 520 =
    // 480. A remembered corner is used only if the whole window fits there: from (1200, 700) it
    // would reach x = 1820, past 1600, so it is centred instead.
    const Case cases[] = {
        {"centred on the main window", QRect(100, 100, 1000, 700), {left}, std::nullopt, QRect(290, 190, 620, 520)},
        {"a main window low on the screen: moved up inside it",
         QRect(0, 499, 1000, 700), {left}, std::nullopt, QRect(190, 480, 620, 520)},
        {"a main window off the left edge: moved right inside it",
         QRect(-900, 200, 1000, 700), {left}, std::nullopt, QRect(0, 290, 620, 520)},
        {"on the second screen, where the main window is",
         QRect(1700, 50, 900, 600), {left, right}, std::nullopt, QRect(1840, 90, 620, 520)},
        {"across two screens: the one that holds its centre",
         QRect(1000, 700, 1000, 400), {left, right}, std::nullopt, QRect(980, 480, 620, 520)},
        {"its centre on no screen: the screen it overlaps most",
         QRect(1700, 600, 1000, 500), {left, right}, std::nullopt, QRect(1890, 280, 620, 520)},
        {"larger than the screen: its top-left corner on it",
         QRect(1600, 0, 1280, 800), {left, QRect(1600, 0, 500, 400)}, std::nullopt, QRect(1600, 0, 620, 520)},
        {"back where it was left", QRect(100, 100, 1000, 700), {left, right}, QPoint(1700, 200),
         QRect(1700, 200, 620, 520)},
        {"where it was left is partly off every screen",
         QRect(100, 100, 1000, 700), {left}, QPoint(1200, 700), QRect(290, 190, 620, 520)},
        {"where it was left was a screen that is gone",
         QRect(100, 100, 1000, 700), {left}, QPoint(1700, 200), QRect(290, 190, 620, 520)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placedFrame(settings, c.anchor, c.screens, c.remembered), c.placed) << c.title;
    }
}

}  // namespace
}  // namespace zizarer
