// SPDX-License-Identifier: MIT
#include "QVChartPaint.h"

#include <QLinearGradient>
#include <algorithm>
#include <cmath>

#include "quovaryui/theme/QVPalette.h"

namespace quovary::chart {
namespace {

// Turns one series into pixels, choosing between two ways by how crowded the points are. The
// finite values are first mapped to a polyline, which is then reduced to the vertical extent it
// covers in each device pixel column. When there are enough columns for the points, the exact
// outline is filled and the line stroked over it; otherwise the extents themselves are painted as
// a stepped area and a row of thin rectangles. In both ways the fill goes first, so that the line
// stays on top.
void fillArea(QPainter& painter, QPolygonF area, double base, const QColor& colour,
              double fillOpacity) {
    // Needs at least one point. `area` is a copy, so the corners added here do not end up in the
    // line the caller strokes afterwards.
    const double left = area.front().x();
    const double right = area.back().x();
    area.append(QPointF(right, base));
    area.append(QPointF(left, base));
    const QRectF box = area.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, qvOpacity(colour, fillOpacity));
    fill.setColorAt(1, qvOpacity(colour, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(area);
}

}  // namespace

// At one pixel per point, the points (0.2, 5), (0.7, 9), (1.4, 3) give two entries: column 0 spans
// 5 to 9, and column 1 spans 3 to 9 because the segment into it starts at 9.
Envelope columnEnvelope(const QPolygonF& points, double pixelsPerPoint) {
    Envelope out;
    qsizetype i = 0;
    while (i < points.size()) {
        const double column = std::floor(points[i].x() * pixelsPerPoint);
        double top = points[i].y();
        double bottom = top;
        if (i > 0) {  // the segment from the column before reaches in
            top = std::min(top, points[i - 1].y());
            bottom = std::max(bottom, points[i - 1].y());
        }
        out.x.push_back(points[i].x());
        for (; i < points.size() && std::floor(points[i].x() * pixelsPerPoint) == column; ++i) {
            top = std::min(top, points[i].y());
            bottom = std::max(bottom, points[i].y());
        }
        out.top.push_back(top);
        out.bottom.push_back(bottom);
    }
    return out;
}

void paintSeries(QPainter& painter, const Plot& plot, const std::vector<double>& values,
                 double floor, const QColor& colour, double fillOpacity, double lineWidth) {
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A skipped value still uses up its index, so its neighbours keep their x and the line
        // runs straight across the gap.
        if (std::isfinite(values[i])) {
            line.append(plot.map(static_cast<double>(i), values[i]));
        }
    }
    if (line.isEmpty()) {
        return;
    }
    QPen pen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    // One point has no segment to stroke and no area to fill; the round cap turns it into a dot as
    // wide as the line.
    if (line.size() == 1) {
        painter.setPen(pen);
        painter.drawPoint(line.front());
        return;
    }
    const double base = plot.map(0, floor).y();
    const QPaintDevice* device = painter.device();
    // Columns are counted in device pixels, so a display with ratio 2 has twice as many and stays
    // with the exact drawing for longer.
    const double ratio = device ? device->devicePixelRatioF() : 1.0;
    const Envelope envelope = columnEnvelope(line, ratio);
    // With 300 occupied columns, up to 600 points are drawn exactly and 601 take the dense way.
    if (static_cast<qsizetype>(envelope.x.size()) * 2 >= line.size()) {
        // Sparse: the exact area and a stroked line.
        fillArea(painter, line, base, colour, fillOpacity);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen);
        painter.drawPolyline(line);
        return;
    }
    // Dense: each pixel column filled on its own, the area up to the
    // column's highest point and the line as the run it paints there, half
    // the pen longer at each end. Plain column rectangles fill in time that
    // grows with the width; an antialiased outline doubling back thousands
    // of times does not.
    const std::size_t columns = envelope.x.size();
    const double pixel = 1 / ratio;
    const double half = lineWidth / 2;
    QPolygonF area;
    QList<QRectF> band;
    area.reserve(static_cast<qsizetype>(columns) + 2);
    band.reserve(static_cast<qsizetype>(columns));
    double highest = base;
    for (std::size_t c = 0; c < columns; ++c) {
        const double x = std::floor(envelope.x[c] * ratio) / ratio;
        const double top = envelope.top[c];
        area.append(QPointF(x, top));
        // For top 10, bottom 14 and a line width of 2, the rectangle runs from 9 to 15.
        band.append(QRectF(x, top - half, pixel, envelope.bottom[c] - top + lineWidth));
        highest = std::min(highest, top);
    }
    painter.save();
    // The rectangles meet edge to edge; smoothing their sides could leave faint seams between
    // columns.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    QLinearGradient fill(QPointF(0, highest), QPointF(0, base));
    fill.setColorAt(0, qvOpacity(colour, fillOpacity));
    fill.setColorAt(1, qvOpacity(colour, 0));
    painter.setBrush(fill);
    // Widens the last column to its full pixel before going down to the base. The next line reads
    // area.back() again, so the order of these appends matters.
    area.append(QPointF(area.back().x() + pixel, area.back().y()));
    area.append(QPointF(area.back().x(), base));
    area.append(QPointF(area.front().x(), base));
    painter.drawPolygon(area);
    painter.setBrush(colour);
    painter.drawRects(band);
    painter.restore();
}

}  // namespace quovary::chart
