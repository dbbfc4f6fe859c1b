// SPDX-License-Identifier: MIT
// Drawing one series of a dashboard chart: a gradient area down to a floor
// with a line on top, both joining the points straight (linear).
#pragma once

#include <QColor>
#include <QPainter>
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

// The series' area from `floor` up to its values, filled with `colour` at
// `fillOpacity` at its top fading to 0 at its bottom, and its line `lineWidth`
// wide with round caps and joins. Values that are not finite are skipped.
void paintSeries(QPainter& painter, const Plot& plot, const std::vector<double>& values,
                 double floor, const QColor& colour, double fillOpacity, double lineWidth);

}  // namespace quovary::chart
