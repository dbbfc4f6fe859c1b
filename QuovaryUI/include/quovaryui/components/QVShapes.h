// SPDX-License-Identifier: MIT
// The kit's shapes: rounded rectangles with continuous corners and capsules.
#pragma once

#include <QPainterPath>
#include <QRectF>

namespace quovary {

class QVShapes {
public:
    // A rounded rectangle whose corners blend into the edges with continuous
    // curvature (the corner starts 1.53 × radius from each corner point).
    // When the rectangle is too small for that, the corners become circular
    // with the radius limited to half the shorter side. Radius <= 0 gives a
    // plain rectangle. Pure.
    static QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

    // A rounded rectangle with circular corners of `radius`, limited to half
    // the shorter side.
    static QPainterPath circularRoundedRect(const QRectF& rect, double radius);

    // A capsule: fully rounded ends along the shorter side.
    static QPainterPath capsule(const QRectF& rect);

    // How far from a corner point a continuous corner of `radius` begins.
    static constexpr double kContinuousExtent = 1.52866483;
};

}  // namespace quovary
