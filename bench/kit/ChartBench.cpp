// SPDX-License-Identifier: MIT
// kit_chart_bench: how long the dashboard's area chart takes to paint 8
// series of 5,000 points each (gradient areas, lines, grid, labels, legend),
// at 1x and at 2x pixel density. Prints the median and the worst of 100
// paints in microseconds, after one warm-up paint.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "KitBench.h"

#include "quovaryui/dashboard/QVAreaChart.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: kit_chart_bench\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<QVChartSeries> series;
    for (int s = 0; s < 8; ++s) {
        std::vector<double> values;
        values.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            // A wave with noise-like detail, so that lines really zig-zag.
            values.push_back(1000 + 400 * std::sin(i * 0.01 + s) + 120 * std::sin(i * 1.7 + s * 3) +
                             s * 150);
        }
        series.push_back({QStringLiteral("Series %1").arg(s + 1), std::move(values), {}});
    }
    QStringList labels;
    for (int i = 0; i < 5000; ++i) {
        labels.append(QStringLiteral("D%1").arg(i + 1));
    }
    // The same areas with two points per series: what filling eight
    // gradient areas of that size costs alone, whatever the points.
    std::vector<QVChartSeries> flat;
    for (const QVChartSeries& s : series) {
        const double level = s.values[s.values.size() / 2];
        flat.push_back({s.name, {level, level}, {}});
    }
    for (const bool fillOnly : {false, true}) {
        QVAreaChart chart(fillOnly ? flat : series, labels, 320);
        qvTheme(&chart, QVPalette::base());
        const QString what =
            fillOnly ? QStringLiteral("fill alone, 8 x 2") : QStringLiteral("area chart 8 x 5000");
        for (const int width : {960, 1600}) {
            chart.resize(width, chart.sizeHint().height());
            for (const qreal ratio : {1.0, 2.0}) {
                QImage image(chart.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                chart.render(&image);  // warm-up: fonts, glyph caches
                std::vector<qint64> paints;
                for (int round = 0; round < 100; ++round) {
                    image.fill(Qt::transparent);
                    QElapsedTimer timer;
                    timer.start();
                    chart.render(&image);
                    paints.push_back(timer.nsecsElapsed());
                }
                kitbench::report(what + QStringLiteral(", %1 px wide at %2x").arg(width).arg(ratio),
                                 paints);
            }
        }
    }
    return 0;
}
