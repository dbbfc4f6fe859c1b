// SPDX-License-Identifier: MIT
#include "quovaryui/components/QVShapes.h"

#include <algorithm>
#include <array>

namespace quovary {
namespace {

// One continuous corner at `corner`, reached along `in` and left along `out`
// (unit vectors), as offsets in units of the radius: u back along `in`,
// v forward along `out`.
void addCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, double r) {
    // Maps the offsets to a point. For a top-right corner with radius 10, at(1, 0) lies 10 to the
    // left of the corner and at(0, 1) lies 10 below it.
    auto at = [&](double u, double v) { return corner - in * (u * r) + out * (v * r); };
    path.lineTo(at(QVShapes::kContinuousExtent, 0));
    // The third curve is this one with u and v swapped and its points reversed, which keeps the
    // corner symmetric about its diagonal; change them together.
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0), at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16905899, 0.37282392),
                 at(0.07491100, 0.63149399));
    path.cubicTo(at(0, 0.86840689), at(0, 1.08849323), at(0, QVShapes::kContinuousExtent));
}

}  // namespace

QPainterPath QVShapes::continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) {
        return path;
    }
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    const double shorter = std::min(rect.width(), rect.height());
    // Each corner uses this length on both sides it touches. If two do not fit on the shorter side
    // their curves would overlap, so circular arcs are used instead.
    if (kContinuousExtent * radius > shorter / 2) {
        return circularRoundedRect(rect, radius);
    }
    const QPointF right(1, 0);
    const QPointF down(0, 1);
    // Starts where the top-left corner will end, so the clockwise walk closes on its own start.
    path.moveTo(rect.left() + kContinuousExtent * radius, rect.top());
    addCorner(path, rect.topRight(), right, down, radius);
    addCorner(path, rect.bottomRight(), down, -right, radius);
    addCorner(path, rect.bottomLeft(), -right, -down, radius);
    addCorner(path, rect.topLeft(), -down, right, radius);
    path.closeSubpath();
    return path;
}

QPainterPath QVShapes::circularRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) {
        return path;
    }
    // Limits the radius to half the shorter side: 30 on a 100 by 40 rectangle becomes 20.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath QVShapes::capsule(const QRectF& rect) {
    return circularRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

}  // namespace quovary
