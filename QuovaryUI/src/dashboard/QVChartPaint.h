// SPDX-License-Identifier: MIT
// Drawing one series of a dashboard chart: a gradient area down to a floor
// with a line on top, both joining the points straight (linear).
#pragma once

#include <QColor>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <vector>

namespace quovary::chart {

// Maps chart values to widget points: x from 0 … xEnd across `rect`, y from
// yBottom … yTop up `rect`.
struct Plot {
    QRectF rect;
    double xEnd = 1;
    double yBottom = 0;
    double yTop = 1;

    QPointF map(double x, double y) const {
        return {rect.left() + rect.width() * x / xEnd,
                rect.bottom() - rect.height() * (y - yBottom) / (yTop - yBottom)};
    }
};

// What a line through `points` (x never decreasing) covers in each pixel
// column of 1 ÷ `pixelsPerPoint` points: the column's x (its first point's),
// and the highest and lowest y the line reaches there, the segment coming in
// from the column before included. One entry per column that has a point.
struct Envelope {
    std::vector<double> x;
    std::vector<double> top;     // smallest y (highest on screen)
    std::vector<double> bottom;  // largest y
};
Envelope columnEnvelope(const QPolygonF& points, double pixelsPerPoint);

// The series' area from `floor` up to its values, filled with `colour` at
// `fillOpacity` at its top fading to 0 at its bottom, and its line `lineWidth`
// wide with round caps and joins. Values that are not finite are skipped.
// A series with more points than pixel columns is drawn from its column
// envelope (the same pixels, in time that grows with the width, not the
// number of points).
void paintSeries(QPainter& painter, const Plot& plot, const std::vector<double>& values,
                 double floor, const QColor& colour, double fillOpacity, double lineWidth);

}  // namespace quovary::chart
