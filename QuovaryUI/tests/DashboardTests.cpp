// SPDX-License-Identifier: MIT
// The dashboard widgets: the charts' rules, the delta's tones, even digits,
// the stat card and the uptime strip.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <cmath>
#include <limits>

#include "TestApp.h"
#include "dashboard/QVChartPaint.h"
#include "quovaryui/dashboard/QVAreaChart.h"
#include "quovaryui/dashboard/QVChartMarks.h"
#include "quovaryui/dashboard/QVSparkline.h"
#include "quovaryui/dashboard/QVStatCard.h"
#include "quovaryui/dashboard/QVTabularDigits.h"
#include "quovaryui/dashboard/QVUptimeStrip.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The range spans the lowest to the highest finite value, and the padding is 8 % of that spread
// but at least 0.08. For 0.2 to 0.7 the 8 % would be 0.04, so 0.08 applies; for -3 to 1 it is
// 0.32. With no finite value the range falls back to 0 to 1.
TEST(ChartRules, SparkRange) {
    struct Case {
        std::vector<double> values;
        chart::SparkRange range;
    };
    const Case cases[] = {
        {{}, {0, 1, 0.08}},
        {{5}, {5, 5, 0.08}},                 // flat: never less than 0.08
        {{2, 2, 2}, {2, 2, 0.08}},
        {{0.2, 0.7}, {0.2, 0.7, 0.08}},      // a spread under 1 still pads 0.08
        {{10, 60, 30}, {10, 60, 4}},         // 8 % of 50
        {{-3, 1}, {-3, 1, 0.32}},
        {{kNaN, 4, kInf, 6, -kInf}, {4, 6, 0.16}},  // not finite: skipped
        {{kNaN, kInf}, {0, 1, 0.08}},
    };
    for (const Case& c : cases) {
        const chart::SparkRange r = chart::sparkRange(c.values);
        // The padding is the result of a multiplication, so these comparisons allow for a few
        // units of rounding in the last place.
        EXPECT_DOUBLE_EQ(r.lo, c.range.lo);
        EXPECT_DOUBLE_EQ(r.hi, c.range.hi);
        EXPECT_DOUBLE_EQ(r.pad, c.range.pad);
    }
    // The last position is the count less one, but never below 1. With zero or one value, a scale
    // that divides by it would otherwise divide by zero.
    EXPECT_EQ(chart::positionEnd(0), 1);
    EXPECT_EQ(chart::positionEnd(1), 1);
    EXPECT_EQ(chart::positionEnd(2), 1);
    EXPECT_EQ(chart::positionEnd(5000), 4999);
}

// The top is the largest finite value of all the series times 1.15, so 10 gives 11.5. If nothing
// positive is found, or the product overflows, it is 1.15, as though the largest value were 1. The
// chart's scale therefore stays finite and above zero.
TEST(ChartRules, AreaTopAndLabelPositions) {
    struct Top {
        std::vector<std::vector<double>> series;
        double top;
    };
    const Top tops[] = {
        {{}, 1.15},
        {{{}, {}}, 1.15},
        {{{1, 2}, {10, 3}}, 11.5},
        {{{-5, -1}}, 1.15},          // every value negative
        {{{0, 0}}, 1.15},            // a top of zero
        {{{kNaN, kInf}}, 1.15},      // nothing finite
        {{{kNaN, 4}, {kInf}}, 4.6},
        {{{1.7e308, 1}}, 1.15},      // × 1.15 would overflow
    };
    for (const Top& t : tops) {
        EXPECT_DOUBLE_EQ(chart::areaTop(t.series), t.top);
    }
    struct Labels {
        int count;
        std::vector<int> positions;
    };
    // The step is the count divided by 6, rounded up, which leaves at most six labels. Seven
    // positions need a step of 2 and give four labels; 19 need a step of 4 and give five. Counting
    // starts at 0, so the last position may go without a label, as position 11 does for a count of
    // 12.
    const Labels labels[] = {
        {0, {}},       {1, {0}},          {6, {0, 1, 2, 3, 4, 5}}, {7, {0, 2, 4, 6}},
        {12, {0, 2, 4, 6, 8, 10}},        {13, {0, 3, 6, 9, 12}},  {18, {0, 3, 6, 9, 12, 15}},
        {19, {0, 4, 8, 12, 16}},
    };
    for (const Labels& l : labels) {
        EXPECT_EQ(chart::labelPositions(l.count), l.positions) << l.count;
    }
}

// A quarter of the top is taken to a nearby round step, and the marks are its multiples up to the
// top. For 1150 the quarter is 287.5 and the step 250; for 69000 it is 17250 and the step 20000,
// so the number of marks varies. A top that is zero, negative or not finite leaves the single mark
// 0.
TEST(ChartRules, ValueMarksAreNiceAndAboutFour) {
    struct Case {
        double top;
        std::vector<double> marks;
    };
    const Case cases[] = {
        {1.15, {0, 0.25, 0.5, 0.75, 1}},
        {11.5, {0, 2.5, 5, 7.5, 10}},
        {4.6, {0, 1, 2, 3, 4}},
        {0.3, {0, 0.1, 0.2, 0.3}},  // exact tenths, no drift
        {1150, {0, 250, 500, 750, 1000}},
        {69000, {0, 20000, 40000, 60000}},
        {0, {0}},
        {-1, {0}},
        {kNaN, {0}},
        {kInf, {0}},
    };
    for (const Case& c : cases) {
        // The vectors are compared exactly. Adding 0.1 three times, or multiplying it by 3, gives
        // 0.30000000000000004 and would fail against 0.3.
        EXPECT_EQ(chart::valueMarks(c.top, 4), c.marks) << c.top;
    }
}

TEST(ChartRules, CompactLabelsFollowTheLocale) {
    // A default-constructed QLocale copies the current default. That default belongs to the whole
    // process, so it is put back at the end to keep other tests unaffected.
    const QLocale saved;
    struct Case {
        const char* locale;
        double value;
        QString text;
    };
    const Case cases[] = {
        {"en_US", 0, "0"},
        {"en_US", 750, "750"},
        {"en_US", 1500, "1.5K"},
        {"en_US", 2500000, "2.5M"},
        {"en_US", 0.25, "0.25"},
        {"en_US", kNaN, ""},
        {"de_DE", 2500000, QString::fromUtf8("2,5\u00a0Mio.")},
        {"en_US", 1500, "1.5K"},  // back again: the formatter follows
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // The check is not fatal, so a mismatch still lets the loop finish and the saved locale be
        // restored.
        EXPECT_EQ(chart::compactLabel(c.value), c.text) << c.locale << " " << c.value;
    }
    QLocale::setDefault(saved);
}

TEST(TabularDigits, EveryDigitTakesTheWidestDigitsWidth) {
    test::app();
    // The bundled fonts have to be registered before they are looked up by family, or Qt would
    // substitute another font and the measures would belong to that one.
    QVFonts::registerFonts();
    const QVPalette palette = QVPalette::base();
    for (const QString& family : {palette.sansFont, palette.displayFont, palette.monoFont}) {
        const QFont font = QVFonts::font(family, 34, std::nullopt, false);
        const double digit = QVTabularDigits::digitWidth(font);
        const QFontMetricsF metrics(font);
        for (char c = '0'; c <= '9'; ++c) {
            EXPECT_LE(metrics.horizontalAdvance(QLatin1Char(c)), digit);
        }
        // Each digit takes the width of the widest one, so "1111" and "8080" come out equal and a
        // changing figure does not shift its neighbours.
        EXPECT_DOUBLE_EQ(QVTabularDigits::width("1111", font), 4 * digit);
        EXPECT_DOUBLE_EQ(QVTabularDigits::width("1111", font), QVTabularDigits::width("8080", font));
        // Other characters keep their own advance; tracking follows each one.
        EXPECT_DOUBLE_EQ(QVTabularDigits::width("1.5%", font, 2),
                         2 * digit + metrics.horizontalAdvance('.') +
                             metrics.horizontalAdvance('%') + 8);
    }
    const QFont font = QVFonts::font(palette.sansFont, 20, std::nullopt, false);
    EXPECT_EQ(QVTabularDigits::elided("123", font, 1000), "123");
    // The limit is room for three digits. The ellipsis has to fit into it as well, so the result
    // is measured again below and not just checked for its ending.
    const QString cut = QVTabularDigits::elided("1234567890", font, QVTabularDigits::width("123", font));
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LE(QVTabularDigits::width(cut, font), QVTabularDigits::width("123", font));
}

TEST(Delta, GoodnessArrowAndTone) {
    using D = QVDelta::Direction;
    using T = QVDelta::Tone;
    // With no verdict given, a rise counts as good and a fall or no change does not. A given
    // verdict replaces that rule, but the arrow still follows the direction, so bad news can point
    // up.
    struct Case {
        D direction;
        std::optional<bool> good;
        bool isGood;
        T tone;
        QChar arrow;
    };
    const Case cases[] = {
        {D::up, std::nullopt, true, T::success, QChar(0x2191)},
        {D::down, std::nullopt, false, T::destructive, QChar(0x2193)},
        {D::flat, std::nullopt, false, T::muted, QChar(0x2192)},
        {D::up, false, false, T::destructive, QChar(0x2191)},  // a rise that is bad news
        {D::down, true, true, T::success, QChar(0x2193)},
        {D::flat, true, true, T::muted, QChar(0x2192)},       // flat is muted whatever
    };
    const QVPalette p = QVPalette::base();
    for (const Case& c : cases) {
        const QVDelta delta("12%", c.direction, c.good);
        EXPECT_EQ(delta.good, c.isGood);
        EXPECT_EQ(delta.tone(), c.tone);
        EXPECT_EQ(delta.text(), QString(c.arrow) + " 12%");
        const QColor ink = c.tone == T::muted     ? p.mutedForeground
                           : c.tone == T::success ? p.success
                                                  : p.destructive;
        EXPECT_EQ(QVDeltaPill::ink(p, delta), ink);
        // The muted tone has its own fill colour in the palette; the other tones use their ink at
        // 14 %.
        EXPECT_EQ(QVDeltaPill::fill(p, delta), c.tone == T::muted ? p.muted : qvOpacity(ink, 0.14));
    }
}

TEST(AreaChart, ColoursAndSpokenLabel) {
    const QVPalette p = QVPalette::base();
    const std::vector<QVChartSeries> series = {
        {"Revenue", {1, 2}, std::nullopt},
        {"Costs", {1}, std::nullopt},
        {"Tax", {}, QColor(Qt::red)},
        {"Fees", {}, std::nullopt},
    };
    // A series' own colour comes first, even at index 0. Without one, the first series takes the
    // brand colour and later ones the foreground at 42 %, whatever their position.
    EXPECT_EQ(QVAreaChart::colour(p, series, 0), p.brand);
    EXPECT_EQ(QVAreaChart::colour(p, series, 1), qvOpacity(p.foreground, 0.42));
    EXPECT_EQ(QVAreaChart::colour(p, series, 2), QColor(Qt::red));
    EXPECT_EQ(QVAreaChart::colour(p, series, 3), qvOpacity(p.foreground, 0.42));
    const std::vector<QVChartSeries> own = {{"A", {}, QColor(Qt::blue)}};
    EXPECT_EQ(QVAreaChart::colour(p, own, 0), QColor(Qt::blue));
    EXPECT_EQ(QVAreaChart::accessibleLabel({series[0], series[1]}), "Revenue and Costs over time");
    // No series leaves just the ending, with its leading space.
    EXPECT_EQ(QVAreaChart::accessibleLabel({}), " over time");
}

// Renders `widget` at `width` under `palette`; the image.
QImage render(QWidget& widget, int width, const QVPalette& palette = QVPalette::base()) {
    qvTheme(&widget, palette);
    widget.resize(width, widget.sizeHint().height());
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// Counts nearly opaque pixels whose three channels each differ by less than the tolerance. Callers
// compare the count with a loose minimum, because smoothed edges make exact numbers depend on the
// platform.
int pixelsOf(const QImage& image, const QColor& colour, int tolerance = 24) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < tolerance &&
                std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance) {
                ++count;
            }
        }
    }
    return count;
}

TEST(Charts, AwkwardValuesDrawWithoutFailing) {
    test::app();
    const QVPalette p = QVPalette::base();
    // The inputs cover no values, a single point, a flat line, nothing finite, negatives only,
    // gaps between finite values, and values close to the limit of a double.
    const std::vector<std::vector<double>> inputs = {
        {}, {3}, {2, 2, 2}, {kNaN, kInf, -kInf}, {-5, -1, -3}, {1, kNaN, 3, kInf, 2}, {1e308, 1e308},
    };
    for (const auto& values : inputs) {
        QVSparkline spark(values, std::nullopt, 36);
        // The height has to stay at 36 whatever the values are. For the area chart it is enough
        // that painting completes.
        EXPECT_EQ(render(spark, 200).height(), 36);
        QVAreaChart area({{"A", values, std::nullopt}, {"B", {1, 2}, std::nullopt}}, {"x"}, 160);
        render(area, 400);
    }
    // A spread line draws in brand; an empty one draws nothing at all.
    QVSparkline spread({1, 5, 2, 8}, std::nullopt, 36);
    EXPECT_GT(pixelsOf(render(spread, 200), p.brand), 50);
    QVSparkline empty({}, std::nullopt, 36);
    EXPECT_EQ(pixelsOf(render(empty, 200), p.brand), 0);
    QVSparkline coloured({1, 5}, QColor(Qt::red), 36);
    EXPECT_GT(pixelsOf(render(coloured, 200), QColor(Qt::red)), 50);
}

TEST(StatCard, PartsOnlyWhenGiven) {
    test::app();
    QVStatCard bare("Files", "1,204");
    EXPECT_FALSE(bare.pill());
    EXPECT_FALSE(bare.trend());
    EXPECT_FALSE(bare.hint());
    EXPECT_EQ(bare.accessibleName(), "Files, 1,204");

    // The trend here is given but empty, which differs from one left out: the card creates the
    // sparkline anyway.
    QVStatCard empty("Files", "1,204", QVDelta("3", QVDelta::Direction::flat),
                     std::vector<double>{}, QString("since Monday"));
    ASSERT_TRUE(empty.trend());  // an empty trend still keeps its room
    EXPECT_EQ(empty.trend()->height(), 36);
    ASSERT_TRUE(empty.pill());
    // The spoken name puts the delta between the title and the figure, with the hint last.
    EXPECT_EQ(empty.accessibleName(),
              QString("Files, ") + QChar(0x2192) + " 3, 1,204, since Monday");
    render(bare, 320);
    const int withAll = render(empty, 320).height();
    // Both cards have been rendered under the same palette by now, so their heights can be
    // compared. The fuller card must be taller by the 36 of the trend and at least 4 more.
    EXPECT_GE(withAll, bare.sizeHint().height() + 36 + 4);
}

TEST(StatCard, LongFiguresShrinkToSixtyPercentThenCut) {
    test::app();
    QVFonts::registerFonts();
    const QVPalette p = QVPalette::base();
    const QString figure = "1,234,567,890";
    const auto [full, fullText] = QVStatFigure::fit(p, figure, 2000);
    EXPECT_EQ(full, QVStatFigure::kSize);
    EXPECT_EQ(fullText, figure);
    QVStatFigure probe(figure);
    const double natural = probe.sizeHint().width();
    // At 80 % of the natural width a smaller size is enough, so the figure stays whole.
    const auto [smaller, smallerText] = QVStatFigure::fit(p, figure, natural * 0.8);
    EXPECT_LT(smaller, QVStatFigure::kSize);
    EXPECT_GE(smaller, QVStatFigure::kSize * 0.6);
    EXPECT_EQ(smallerText, figure);
    // Fitting 30 % of the width would need a size below the floor of 60 %. The size stops at that
    // floor and the text is shortened instead.
    const auto [least, cut] = QVStatFigure::fit(p, figure, natural * 0.3);
    EXPECT_DOUBLE_EQ(least, QVStatFigure::kSize * 0.6);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
}

TEST(UptimeStrip, CellsColoursAndLabel) {
    using Day = QVUptimeStrip::Day;
    const QVPalette p = QVPalette::base();
    EXPECT_EQ(QVUptimeStrip::colour(p, Day::up), qvOpacity(p.success, 0.8));
    EXPECT_EQ(QVUptimeStrip::colour(p, Day::degraded), p.warning);
    EXPECT_EQ(QVUptimeStrip::colour(p, Day::down), p.destructive);
    struct Case {
        double width;
        std::size_t count;
        double cell;
    };
    // Gaps of 2 are taken off first and the rest is shared out: (298 - 58) / 30 = 8, and (100 - 2)
    // / 2 = 49. For 30 cells in a width of 10 the rest is negative, so the cells become 0 wide
    // instead of turning inside out.
    const Case cases[] = {{100, 1, 100}, {100, 2, 49}, {298, 30, 8}, {10, 30, 0}};
    for (const Case& c : cases) {
        const auto cells = QVUptimeStrip::cells(c.width, 5, c.count);
        // Fatal, because front() and back() are undefined on an empty vector. A count of zero is
        // therefore tested apart from this table.
        ASSERT_EQ(cells.size(), c.count);
        EXPECT_DOUBLE_EQ(cells.front().width(), c.cell);
        EXPECT_DOUBLE_EQ(cells.front().top(), 5);
        EXPECT_DOUBLE_EQ(cells.front().height(), 28);
        // Gaps and the right edge are checked only where cells have a width, since cells cut to 0
        // cannot fill the strip exactly.
        if (c.count > 1 && c.cell > 0) {
            EXPECT_DOUBLE_EQ(cells[1].left() - cells[0].right(), 2);
            EXPECT_DOUBLE_EQ(cells.back().right(), c.width);
        }
    }
    EXPECT_TRUE(QVUptimeStrip::cells(100, 0, 0).empty());
    EXPECT_EQ(QVUptimeStrip::accessibleLabel("Checkout API", std::nullopt), "Checkout API");
    EXPECT_EQ(QVUptimeStrip::accessibleLabel("Checkout API", QString("99.9 %")),
              "Checkout API: 99.9 %");
    test::app();
    QVUptimeStrip none("Checkout API", {});
    EXPECT_GE(render(none, 300).height(), 28 + 8);  // keeps its row, empty
    QVUptimeStrip strip("Checkout API", {Day::up, Day::down, Day::down}, QString("99.9 %"));
    // Across 300 points each of three cells is (300 - 4) / 3 = 98.7 wide. Asking for 80 columns of
    // 28 rows for both down days leaves room for rounded corners and smoothed edges.
    EXPECT_GT(pixelsOf(render(strip, 300), p.destructive), 2 * 28 * 80);
}

}  // namespace

namespace {

// Points are grouped by the pixel column they fall in, and each group keeps its first x with its
// smallest and largest y. The last y of the column before is included too, so that steep lines
// have no breaks. In the second case, column 1 holds just y = 6, but the previous point at 4
// stretches it to 4 and 6.
TEST(ChartPaint, ColumnEnvelopeKeepsWhatEachPixelColumnShows) {
    struct Case {
        QPolygonF points;
        double ratio;
        std::vector<double> x, top, bottom;
    };
    const Case cases[] = {
        // One point per column: each column also reaches back to the one before.
        {QPolygonF({{0, 5}, {1, 9}, {2, 7}}), 1, {0, 1, 2}, {5, 5, 7}, {5, 9, 9}},
        // Several points in one column: their highest and lowest.
        {QPolygonF({{0, 5}, {0.2, 1}, {0.4, 8}, {0.9, 4}, {1.1, 6}}), 1, {0, 1.1}, {1, 4}, {8, 6}},
        // At 2x a column is half a point wide.
        {QPolygonF({{0, 5}, {0.2, 1}, {0.6, 8}}), 2, {0, 0.6}, {1, 1}, {5, 8}},
    };
    for (const Case& c : cases) {
        const chart::Envelope e = chart::columnEnvelope(c.points, c.ratio);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.top, c.top);
        EXPECT_EQ(e.bottom, c.bottom);
    }
}

TEST(ChartPaint, ADenseSeriesPaintsItsLineAndAreaButNothingAbove) {
    test::app();
    const QVPalette p = QVPalette::base();
    // 4,000 points over 200 pixels, with a plateau at 100 in the middle.
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i) {
        // At 20 points per pixel, the plateau's 200 points cover about 10 columns around the
        // middle. Elsewhere the values ripple between 20 and 26, well below it.
        values.push_back(i >= 1900 && i < 2100 ? 100 : 20 + (i % 7));
    }
    QVSparkline spark(values, std::nullopt, 60);
    const QImage image = render(spark, 200);
    const int middle = 100;
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
               std::abs(a.blue() - b.blue()) < 24;
    };
    int firstLine = -1;
    // Scans down one column and stops at the first brand pixel. If none is found, -1 remains and
    // the fatal check ends the test before the value is used as a row.
    for (int y = 0; y < image.height() && firstLine < 0; ++y) {
        if (near(image.pixelColor(middle, y), p.brand)) {
            firstLine = y;
        }
    }
    // The plateau's line sits at the top (0.08 units of padding: about a pixel).
    ASSERT_GE(firstLine, 0);
    EXPECT_LE(firstLine, 3);
    // Under it the area's fill: a tint between the background and the line.
    const QColor under = image.pixelColor(middle, firstLine + 10);
    EXPECT_FALSE(near(under, p.brand));
    EXPECT_NE(under.rgb(), p.background.rgb());
    // Away from the plateau nothing is drawn above the low line.
    EXPECT_EQ(image.pixelColor(20, firstLine).rgb(), p.background.rgb());
    // Over 200 columns this asks for more than one brand pixel per column on average, so a line
    // drawn just at the plateau would not be enough.
    EXPECT_GT(pixelsOf(image, p.brand), 200);
}

}  // namespace
