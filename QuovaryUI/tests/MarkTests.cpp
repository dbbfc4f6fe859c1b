// SPDX-License-Identifier: MIT
// The assistant marks: their built-in data and their fitting into a rectangle.
#include <gtest/gtest.h>

#include "TestApp.h"
#include "quovaryui/marks/QVAssistantMark.h"

using namespace quovary;

// Each row of the table gives the number of moves and closes that the built-in data of one mark
// must parse to. The same data is then built into a painter path to check its fill rule and size.
TEST(QVAssistantMarkTest, BuiltInDataParsesWhole) {
    const struct {
        QVAssistant assistant;
        int subpaths;
        // Can be 0 while there are subpaths: the grok data has two moves and no close command.
        int closes;
    } cases[] = {
        {QVAssistant::claude, 1, 1},
        {QVAssistant::chatgpt, 8, 8},
        {QVAssistant::perplexity, 7, 7},
        {QVAssistant::grok, 2, 0},
    };
    for (const auto& c : cases) {
        const std::string_view data = QVAssistantMark::pathData(c.assistant);
        // Must stop the test here, because calling front() on an empty view is undefined.
        ASSERT_FALSE(data.empty());
        EXPECT_TRUE(data.front() == 'M');
        const auto segments = SVGPath::parse(data);
        int moves = 0;
        int closes = 0;
        for (const auto& s : segments) {
            moves += s.kind == SVGSegment::Kind::move ? 1 : 0;
            closes += s.kind == SVGSegment::Kind::close ? 1 : 0;
            // The marks are drawn in a square of 24 units, and a hundredth of a unit is allowed
            // for points that land just over its edge.
            EXPECT_GE(s.to.x, -0.01);
            EXPECT_LE(s.to.x, 24.01);
            EXPECT_GE(s.to.y, -0.01);
            EXPECT_LE(s.to.y, 24.01);
        }
        EXPECT_EQ(moves, c.subpaths) << data.substr(0, 20);
        EXPECT_EQ(closes, c.closes) << data.substr(0, 20);
        // Nothing was left unread: a move appended to the data is reached.
        const std::string extended = std::string(data) + "M1 1";
        EXPECT_EQ(SVGPath::parse(extended).size(), segments.size() + 1);
        const QPainterPath path = QVAssistantMark(c.assistant).path();
        EXPECT_GT(path.elementCount(), 10);
        EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
        EXPECT_GT(path.boundingRect().width(), 18);
    }
}

TEST(QVAssistantMarkTest, FittingUsesTheLargestCentredSquare) {
    const QVAssistantMark mark(QVAssistant::perplexity);
    const QRectF own = mark.path().boundingRect();
    const QRectF fitted = mark.path(QRectF(0, 0, 100, 40)).boundingRect();
    // In a 100 by 40 rectangle the largest square has side 40, so a mark unit becomes 40 / 24,
    // about 1.667.
    const double s = 40.0 / 24;
    EXPECT_NEAR(fitted.width(), own.width() * s, 1e-6);
    EXPECT_NEAR(fitted.height(), own.height() * s, 1e-6);
    // The centre of the mark, 12, lands on the centre of the rectangle, 50. A left edge at 0 would
    // land at 50 - 12 * 1.667 = 30, which is where the square starts.
    EXPECT_NEAR(fitted.left(), 50 + (own.left() - 12) * s, 1e-6);
    EXPECT_NEAR(fitted.top(), 20 + (own.top() - 12) * s, 1e-6);
    EXPECT_LE(fitted.right(), 70 + 1e-6);
    EXPECT_GE(fitted.left(), 30 - 1e-6);
}
