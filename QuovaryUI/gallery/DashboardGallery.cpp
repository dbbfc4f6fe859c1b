// SPDX-License-Identifier: MIT
#include "DashboardGallery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "FooterGallery.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/dashboard/QVAreaChart.h"
#include "quovaryui/dashboard/QVSparkline.h"
#include "quovaryui/dashboard/QVStatCard.h"
#include "quovaryui/dashboard/QVUptimeStrip.h"

namespace quovary::gallery {
namespace {

using Direction = QVDelta::Direction;
using Day = QVUptimeStrip::Day;

// A smooth-looking made-up series: `count` values around `level`.
std::vector<double> wave(int count, double level, double swing, double phase) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        // A sine plus a steady climb of 2% of the level per step. For wave(24, 40, 12, 0) the
        // first value is 40, the second about 40 + 6.3 + 0.8 = 47.1, and by the last the climb
        // alone adds 23 * 0.8 = 18.4. One swing takes about 11 steps, and `phase` shifts where it
        // starts so that series do not move alike.
        values.push_back(level + swing * std::sin(i * 0.55 + phase) + i * level * 0.02);
    }
    return values;
}

QWidget* sparklines() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(28);
    layout->setVerticalSpacing(6);
    // The first three are the awkward inputs for a line scaled to its own range: no values, a
    // range of zero, and a single point with no neighbour to join. The last is an ordinary series
    // to compare them with.
    const struct {
        const char* caption;
        std::vector<double> values;
    } lines[] = {
        {"empty", {}},
        {"flat", {4, 4, 4, 4, 4, 4}},
        {"one value", {3}},
        {"spread", wave(24, 40, 12, 0)},
    };
    int column = 0;
    for (const auto& line : lines) {
        auto* caption = new QLabel(QString::fromLatin1(line.caption));
        // Row 0 holds the lines and row 1 their captions, one column for each case. The layout
        // gives the widgets to `grid` as parent, so nothing here has to delete them.
        layout->addWidget(new QVSparkline(line.values, std::nullopt, 36), 0, column);
        layout->addWidget(caption, 1, column);
        ++column;
    }
    return galleryTitled(QStringLiteral("Sparklines"), grid);
}

// Six cards in two rows of three, each leaving out or varying different arguments. A card added
// here needs a free row and column of its own.
QWidget* statCards() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(new QVStatCard(QStringLiteral("Space freed"), QStringLiteral("48.2 GB"),
                                     QVDelta(QStringLiteral("12%"), Direction::up),
                                     wave(20, 30, 8, 1.2),
                                     QStringLiteral("Across the last 30 days")),
                      0, 0);
    // The last argument of the delta says that this fall is good. The trend is given but empty,
    // which is a different case from the cards that pass no trend at all.
    layout->addWidget(new QVStatCard(QStringLiteral("Duplicates"), QStringLiteral("1,204"),
                                     QVDelta(QStringLiteral("8.5%"), Direction::down, true),
                                     std::vector<double>{}),
                      0, 1);
    layout->addWidget(new QVStatCard(QStringLiteral("Scans"), QStringLiteral("17"),
                                     QVDelta(QStringLiteral("0"), Direction::flat)),
                      0, 2);
    // The opposite case: a rise marked as bad. The trend is passed as nullopt only to reach the
    // caption after it.
    layout->addWidget(new QVStatCard(QStringLiteral("Cache size"), QStringLiteral("9.87 GB"),
                                     QVDelta(QStringLiteral("31%"), Direction::up, false),
                                     std::nullopt, QStringLiteral("A rise is bad news here")),
                      1, 0);
    // Thirteen digits with separators, to show what a card does with a figure much wider than the
    // others.
    layout->addWidget(new QVStatCard(QStringLiteral("Files looked at"),
                                     QStringLiteral("1,234,567,890,123")),
                      1, 1);
    // Only the title and the figure, the fewest arguments used on this page.
    layout->addWidget(new QVStatCard(QStringLiteral("Bare"), QStringLiteral("42")), 1, 2);
    return galleryTitled(
        QStringLiteral("Stat cards: every delta tone, a trend, an empty trend, a long figure"),
        grid);
}

QWidget* areaCharts() {
    QStringList months;
    // Makes "W1" to "W13", one label for each value of the two longer series below.
    for (int i = 1; i <= 13; ++i) {
        months.append(QStringLiteral("W%1").arg(i));
    }
    // The third series has 9 values against 13 labels, so the chart is also seen with series of
    // unequal length. Their levels of 1200, 700 and 300 set them apart, though the swings can
    // bring them close.
    auto* three = new QVAreaChart({{QStringLiteral("Downloads"), wave(13, 1200, 400, 0), {}},
                                   {QStringLiteral("Caches"), wave(13, 700, 250, 1.5), {}},
                                   {QStringLiteral("Trash"), wave(9, 300, 120, 3), {}}},
                                  months, 220);
    // Neither series nor labels, at the same height as its neighbour so the two cards can be
    // compared.
    auto* empty = new QVAreaChart({}, {}, 220);
    return galleryRow(
        {galleryTitled(QStringLiteral("Area chart: three series, 13 labels"),
                       new QVCard(20, three)),
         galleryTitled(QStringLiteral("Area chart: no series"), new QVCard(20, empty))});
}

// Three strips in one card: 60 mixed days with a summary, 30 good days without one, and no days at
// all.
QWidget* uptime() {
    std::vector<Day> days(60, Day::up);
    // Positions count from 0, so these are days 13, 14, 41 and 58 of the 60. The first two are
    // neighbours, which shows two different states side by side; the others stand alone among good
    // days. The summary below is fixed text and does not follow changes made here.
    days[12] = Day::degraded;
    days[13] = Day::down;
    days[40] = Day::degraded;
    days[57] = Day::down;
    return galleryTitled(
        QStringLiteral("Uptime strips: with a summary, without, no days"),
        new QVCard(20, galleryColumn({new QVUptimeStrip(QStringLiteral("Checkout API"), days,
                                                        QStringLiteral("99.2 %")),
                                      new QVUptimeStrip(QStringLiteral("Scanner service"),
                                                        std::vector<Day>(30, Day::up)),
                                      new QVUptimeStrip(QStringLiteral("New service"), {})},
                                     20)));
}

QWidget* pills() {
    auto* row = new QWidget;
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(12);
    // The first three leave out whether the change is good and get the default for their
    // direction. The last three state it, so a rise can be seen as bad, and a fall or no change as
    // good.
    for (const QVDelta& delta :
         {QVDelta(QStringLiteral("+12%"), Direction::up),
          QVDelta(QStringLiteral("-3.1%"), Direction::down),
          QVDelta(QStringLiteral("0%"), Direction::flat),
          QVDelta(QStringLiteral("+31%"), Direction::up, false),
          QVDelta(QStringLiteral("-8.5%"), Direction::down, true),
          QVDelta(QStringLiteral("0%"), Direction::flat, true)}) {
        across->addWidget(new QVDeltaPill(delta));
    }
    // Takes up the spare width, so the pills stay together at the left.
    across->addStretch(1);
    return galleryTitled(
        QStringLiteral("Delta pills: up, down, flat; bad rise, good fall, good flat"), row);
}

}  // namespace

// Builds the whole page from the sections above, top to bottom, and returns it without a parent,
// so the caller must place or delete it. `presetName` is only put into the heading and its text;
// it does not select a preset, so the one named should already be in use.
QWidget* buildDashboardGalleryPage(const QString& presetName) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 44, 48, 56);
    layout->setSpacing(36);
    layout->addWidget(new QVSectionHeader(
        QStringLiteral("QuovaryUI \u00b7 ") + presetName, QStringLiteral("The Dashboard"),
        QStringLiteral("Its Widgets"),
        QStringLiteral("Sparklines, area charts, stat cards, delta pills and uptime strips, "
                       "drawn from the %1 preset.")
            .arg(presetName),
        QVHorizontalAlignment::leading, 44));
    layout->addWidget(statCards());
    layout->addWidget(pills());
    layout->addWidget(sparklines());
    layout->addWidget(areaCharts());
    layout->addWidget(uptime());
    // Spare height goes below the last section instead of spreading the sections apart.
    layout->addStretch(1);
    return page;
}

}  // namespace quovary::gallery
