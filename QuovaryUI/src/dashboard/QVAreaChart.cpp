// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVAreaChart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "QVChartPaint.h"
#include "quovaryui/dashboard/QVChartMarks.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {
namespace {

// Paints a set of value series as filled areas over one shared scale, with value labels on the
// left, category labels below and a legend at the bottom. Painting runs in a fixed order because
// each stage needs the one before: the largest value sets the scale, the scale sets the marks, the
// widest mark label sets the left edge of the plot, and the plot then places grid, series and
// category labels. The size hint and the legend painting share one legend height, so the room
// asked for matches the room used. Theme events renew that height, since it depends on the
// palette's font.
constexpr double kAxisGap = 8;  // between value labels and the plot
constexpr double kDotSize = 7;
constexpr double kLegendInner = 6;
constexpr double kLegendSpacing = 18;

QFont axisFont(const QVPalette& palette) {
    return QVFonts::font(palette.monoFont, 11, std::nullopt, false, QFont::Monospace);
}

QFont legendFont(const QVPalette& palette) {
    return QVFonts::font(palette.sansFont, 12, std::nullopt, false);
}

}  // namespace

// The minimum height comes from sizeHint(), which reads m_height and the palette's legend font, so
// it is set after the members are in place.
QVAreaChart::QVAreaChart(std::vector<QVChartSeries> series, QStringList labels, double height,
                         QWidget* parent)
    : QWidget(parent), m_series(std::move(series)), m_labels(std::move(labels)), m_height(height) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(accessibleLabel(m_series));
    setMinimumHeight(sizeHint().height());
}

// A colour given by the series wins. Without one, index 0 takes the brand colour and every later
// index the same faded foreground, so a chart with three or more series needs explicit colours to
// tell the later ones apart.
QColor QVAreaChart::colour(const QVPalette& palette, const std::vector<QVChartSeries>& series,
                           std::size_t index) {
    if (index < series.size() && series[index].colour) {
        return *series[index].colour;
    }
    return index == 0 ? palette.brand : qvOpacity(palette.foreground, 0.42);
}

QString QVAreaChart::accessibleLabel(const std::vector<QVChartSeries>& series) {
    QStringList names;
    for (const QVChartSeries& s : series) {
        names.append(s.name);
    }
    return names.join(tr(" and ")) + tr(" over time");
}

double QVAreaChart::legendHeight() const {
    const QFontMetricsF metrics(legendFont(QVTheme::paletteOf(this)));
    return std::max(kDotSize, metrics.height());
}

QSize QVAreaChart::sizeHint() const {
    return {480, static_cast<int>(std::ceil(m_height + kLegendGap + legendHeight()))};
}

QSize QVAreaChart::minimumSizeHint() const {
    return {160, sizeHint().height()};
}

// A new theme can bring a legend font of another height, so the minimum height is worked out again
// before the layout is told and a repaint is queued.
bool QVAreaChart::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        setMinimumHeight(sizeHint().height());
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void QVAreaChart::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    std::vector<std::vector<double>> all;
    std::size_t longest = 0;
    for (const QVChartSeries& s : m_series) {
        all.push_back(s.values);
        longest = std::max(longest, s.values.size());
    }
    // One top for all series keeps them comparable; the longest series likewise sets the
    // horizontal scale, so a shorter one ends before the right edge.
    const double top = chart::areaTop(all);
    const std::vector<double> marks = chart::valueMarks(top, 4);

    // Value labels on the leading edge decide where the plot starts.
    const QFont axis = axisFont(palette);
    const QFontMetricsF axisMetrics(axis);
    QStringList markLabels;
    double labelWidth = 0;
    for (const double mark : marks) {
        markLabels.append(chart::compactLabel(mark));
        labelWidth = std::max(labelWidth, axisMetrics.horizontalAdvance(markLabels.back()));
    }
    // Labels are centred on their mark, so half a label's height is kept free above the plot;
    // otherwise a mark near the top would have its text cut off by the widget's edge.
    const double plotTop = std::ceil(axisMetrics.height() / 2);
    const QRectF plotRect(labelWidth + kAxisGap, plotTop, width() - labelWidth - kAxisGap - 1,
                          m_height - kLabelRow - plotTop);
    const chart::Plot plot{plotRect, chart::positionEnd(longest), 0, top};

    // Grid: the baseline solid, the marks above it dashed.
    painter.setFont(axis);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // A line one unit wide centred on a half coordinate fills one pixel row at scale 1: a mark
        // at y 40.3 is drawn at 40.5 and covers 40 to 41 without blurring.
        const double y = std::round(plot.map(0, marks[i]).y()) + 0.5;
        QPen grid(palette.border, 1, i == 0 ? Qt::SolidLine : Qt::CustomDashLine, Qt::FlatCap,
                  Qt::MiterJoin);
        if (i != 0) {
            // Dash lengths count in pen widths, so at width 1 this is 3 on and 4 off.
            grid.setDashPattern({3, 4});
        }
        painter.setPen(grid);
        painter.drawLine(QPointF(plotRect.left(), y), QPointF(plotRect.right(), y));
        painter.setPen(palette.mutedForeground);
        painter.drawText(QRectF(0, y - axisMetrics.height() / 2, labelWidth, axisMetrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, markLabels[static_cast<int>(i)]);
    }

    painter.save();
    // The clip reaches 2 beyond the plot so that strokes running along its edge, such as a flat
    // line at zero, keep their full width.
    painter.setClipRect(plotRect.adjusted(-2, -2, 2, 2));
    // The first series is painted first, with the stronger fill and the thicker line; later ones
    // lie over it with a fainter fill.
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        chart::paintSeries(painter, plot, m_series[i].values, 0, colour(palette, m_series, i),
                           i == 0 ? 0.24 : 0.10, i == 0 ? 2 : 1.5);
    }
    painter.restore();

    // Category labels, centred under their position and kept inside.
    painter.setPen(palette.mutedForeground);
    for (const int position : chart::labelPositions(static_cast<int>(m_labels.size()))) {
        const QString& text = m_labels[position];
        const double w = axisMetrics.horizontalAdvance(text);
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires. A
        // 50 wide label centred at 10 would start at -15 and is moved to 0; a label wider than the
        // widget also starts at 0.
        const double x = std::clamp(plot.map(position, 0).x() - w / 2, 0.0,
                                    std::max(0.0, width() - w));
        painter.drawText(QPointF(x, plotRect.bottom() + 6 + axisMetrics.ascent()), text);
    }

    // Legend.
    const QFont legend = legendFont(palette);
    const QFontMetricsF legendMetrics(legend);
    painter.setFont(legend);
    const double rowTop = m_height + kLegendGap;
    const double rowMid = rowTop + legendHeight() / 2;
    double x = 0;
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(palette, m_series, i));
        painter.drawEllipse(QRectF(x, rowMid - kDotSize / 2, kDotSize, kDotSize));
        x += kDotSize + kLegendInner;
        painter.setPen(palette.mutedForeground);
        const QString name = m_series[i].name;
        // drawText takes a baseline, so the text is centred on the row by going up half its height
        // and down again by the ascent.
        painter.drawText(QPointF(x, rowMid - legendMetrics.height() / 2 + legendMetrics.ascent()),
                         name);
        x += legendMetrics.horizontalAdvance(name) + kLegendSpacing;
    }
}

}  // namespace quovary
