// SPDX-License-Identifier: MIT
#include "diskcore/map/MapGeometry.h"

#include <numbers>

namespace diskcore {

namespace {

// Answers geometric questions about map shapes: their bounding box, their area and whether they
// contain a point. The shape's kind decides which of its fields are read. The hit test first
// rejects points outside the bounding box, so the box must never be smaller than the shape.
constexpr double kPi = std::numbers::pi;

MapRect fromCorners(double x0, double y0, double x1, double y1) { return {x0, y0, x1 - x0, y1 - y0}; }

// Whether angle `a` lies on the arc from `start` sweeping to `end` (end > start).
bool onArc(double a, double start, double end) {
    double t = std::fmod(a - start, 2 * kPi);
    if (t < 0) {
        t += 2 * kPi;
    }
    return t <= end - start + 1e-12;
}

// Evaluates the cubic Bezier curve at `t` from 0 to 1; the four weights sum to 1.
MapPoint cubicAt(const MapShape& s, double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * s.from.x + b * s.control1.x + c * s.control2.x + d * s.to.x,
            a * s.from.y + b * s.control1.y + c * s.control2.y + d * s.to.y};
}

}  // namespace

MapRect MapShape::bounds() const {
    switch (kind) {
    case Kind::roundedRect:
    case Kind::ellipse:
        return rect;
    case Kind::sector: {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        auto add = [&](double a, double r) {
            double px = centre.x + r * std::cos(a), py = centre.y + r * std::sin(a);
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        };
        for (double r : {innerRadius, outerRadius}) {
            add(startAngle, r);
            add(endAngle, r);
        }
        // Corners alone miss where the arc bulges past them: a half disc from 0 to pi reaches its
        // full height at pi/2. The inner arc needs no such points, as the outer one reaches
        // further in the same direction. The loop covers angles from -2 pi to 4 pi.
        for (int k = -4; k <= 8; ++k) {
            double a = k * kPi / 2;
            if (a >= startAngle && a <= endAngle) {
                add(a, outerRadius);
            }
        }
        return fromCorners(x0, y0, x1, y1);
    }
    case Kind::branch: {
        double half = lineWidth / 2;
        // A Bezier curve stays within the hull of its four points, so this box encloses it, though
        // not always tightly.
        double x0 = std::min({from.x, control1.x, control2.x, to.x}) - half;
        double y0 = std::min({from.y, control1.y, control2.y, to.y}) - half;
        double x1 = std::max({from.x, control1.x, control2.x, to.x}) + half;
        double y1 = std::max({from.y, control1.y, control2.y, to.y}) + half;
        return fromCorners(x0, y0, x1, y1);
    }
    }
    return {};
}

double MapShape::area() const {
    switch (kind) {
    case Kind::roundedRect: {
        double r = std::min({cornerRadius, rect.width / 2, rect.height / 2});
        // Each corner loses a square of side r less a quarter disc. A 10 by 10 rectangle with r =
        // 5 gives about 78.5, the area of a circle.
        return rect.width * rect.height - (4 - kPi) * r * r;
    }
    case Kind::ellipse:
        return kPi * rect.width * rect.height / 4;
    case Kind::sector:
        return (endAngle - startAngle) / 2 * (outerRadius * outerRadius - innerRadius * innerRadius);
    case Kind::branch:
        return 0;
    }
    return 0;
}

bool MapShape::contains(MapPoint p) const {
    MapRect box = bounds();
    if (!box.contains(p)) {
        return false;
    }
    switch (kind) {
    case Kind::roundedRect: {
        double r = std::min({cornerRadius, rect.width / 2, rect.height / 2});
        // Finds the nearest point of the rectangle inset by r; the point is inside when it lies
        // within r of it. Limiting r to half of each side keeps the clamp bounds in order.
        double cx = std::clamp(p.x, rect.minX() + r, rect.maxX() - r);
        double cy = std::clamp(p.y, rect.minY() + r, rect.maxY() - r);
        double dx = p.x - cx, dy = p.y - cy;
        return dx * dx + dy * dy <= r * r + 1e-9;
    }
    case Kind::ellipse: {
        // A flat ellipse would divide by zero below.
        if (rect.width <= 0 || rect.height <= 0) {
            return false;
        }
        double dx = (p.x - (rect.x + rect.width / 2)) / (rect.width / 2);
        double dy = (p.y - (rect.y + rect.height / 2)) / (rect.height / 2);
        return dx * dx + dy * dy <= 1;
    }
    case Kind::sector: {
        double dx = p.x - centre.x, dy = p.y - centre.y;
        double r = std::sqrt(dx * dx + dy * dy);
        return r >= innerRadius && r <= outerRadius && onArc(std::atan2(dy, dx), startAngle, endAngle);
    }
    case Kind::branch: {
        double half = lineWidth / 2;
        // Compares the point with 65 positions along the curve, using squared distances to avoid a
        // square root.
        for (int i = 0; i <= 64; ++i) {
            MapPoint q = cubicAt(*this, i / 64.0);
            if ((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) <= half * half) {
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

}  // namespace diskcore
