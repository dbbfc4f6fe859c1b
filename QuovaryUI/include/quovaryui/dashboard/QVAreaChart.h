// SPDX-License-Identifier: MIT
// A labelled chart of named series, each a gradient area with a line on top.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

namespace quovary {

struct QVPalette;

// One named series: values by position 0, 1, 2 …; `colour` absent means the
// default colour of its index. The name identifies it within one chart.
struct QVChartSeries {
    QString name;
    std::vector<double> values;
    std::optional<QColor> colour;

    const QString& id() const { return name; }
    bool operator==(const QVChartSeries&) const = default;
};

// The plot (`height` points: value marks on the leading edge with grid
// lines, solid at the baseline and dashed 3/4 above it, labelled compactly in
// the mono font at 11 points; at most six category labels under it) and,
// 14 points below, the legend: a 7-point dot and the name per series.
//
// Series are drawn in order, each an area from 0 up to its values (the first
// at 24 % fading down, the others at 10 %) and a line (2 points for the
// first, 1.5 for the others), joined straight. Values run from 0 to
// chart::areaTop; positions 0 … max(longest − 1, 1). Values that are not
// finite are skipped. Screen readers hear "<names joined by " and "> over
// time". GUI thread.
class QVAreaChart : public QWidget {
    Q_OBJECT

public:
    QVAreaChart(std::vector<QVChartSeries> series, QStringList labels, double height = 220,
                QWidget* parent = nullptr);

    const std::vector<QVChartSeries>& series() const { return m_series; }
    const QStringList& labels() const { return m_labels; }

    // The colour of series `index`: its own, else brand for the first and
    // foreground at 42 % for the others.
    static QColor colour(const QVPalette& palette, const std::vector<QVChartSeries>& series,
                         std::size_t index);
    // "<names joined by " and "> over time".
    static QString accessibleLabel(const std::vector<QVChartSeries>& series);

    static constexpr double kLegendGap = 14;
    static constexpr double kLabelRow = 20;  // category labels under the plot

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    double legendHeight() const;

    std::vector<QVChartSeries> m_series;
    QStringList m_labels;
    double m_height;
};

}  // namespace quovary
