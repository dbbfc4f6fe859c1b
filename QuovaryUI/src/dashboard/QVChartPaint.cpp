// SPDX-License-Identifier: MIT
#include "QVChartPaint.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <cmath>

#include "quovaryui/theme/QVPalette.h"

namespace quovary::chart {

void paintSeries(QPainter& painter, const Plot& plot, const std::vector<double>& values,
                 double floor, const QColor& colour, double fillOpacity, double lineWidth) {
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i])) {
            line.append(plot.map(static_cast<double>(i), values[i]));
        }
    }
    if (line.isEmpty()) {
        return;
    }
    QPen pen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (line.size() == 1) {
        painter.setPen(pen);
        painter.drawPoint(line.front());
        return;
    }
    const double base = plot.map(0, floor).y();
    QPolygonF area = line;
    area.append(QPointF(line.back().x(), base));
    area.append(QPointF(line.front().x(), base));
    const QRectF box = area.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, qvOpacity(colour, fillOpacity));
    fill.setColorAt(1, qvOpacity(colour, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(area);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    painter.drawPolyline(line);
}

}  // namespace quovary::chart
