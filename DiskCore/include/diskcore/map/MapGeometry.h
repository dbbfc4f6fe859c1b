// SPDX-License-Identifier: MIT
// Points, rectangles and the shape descriptors of the storage map, in map
// coordinates: origin at the top left, x to the right, y downwards.
#pragma once

#include <algorithm>
#include <cmath>

namespace diskcore {

struct MapPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

struct MapRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    // The rectangle shrunk by dx on the left and right and dy at the top and
    // bottom; a negative size collapses to 0 around the centre.
    MapRect insetBy(double dx, double dy) const {
        MapRect r{x + dx, y + dy, width - 2 * dx, height - 2 * dy};
        if (r.width < 0) {
            r.x = x + width / 2;
            r.width = 0;
        }
        if (r.height < 0) {
            r.y = y + height / 2;
            r.height = 0;
        }
        return r;
    }
    bool contains(MapPoint p) const { return p.x >= x && p.x <= maxX() && p.y >= y && p.y <= maxY(); }
    friend bool operator==(const MapRect&, const MapRect&) = default;
};

// The outline of one drawn item. The view turns it into a vector path; the
// engine keeps only the numbers.
struct MapShape {
    enum class Kind {
        sector,       // ring sector: centre, inner and outer radius, angles
        roundedRect,  // rect with corner radius (continuous corners)
        ellipse,      // the ellipse inscribed in rect
        branch,       // cubic curve from→to with controls c1, c2, stroked at lineWidth
    };
    Kind kind = Kind::roundedRect;
    MapRect rect;          // roundedRect, ellipse
    double cornerRadius = 0;
    MapPoint centre;       // sector
    double innerRadius = 0;
    double outerRadius = 0;
    double startAngle = 0;  // radians; angles grow clockwise on screen
    double endAngle = 0;
    MapPoint from, control1, control2, to;  // branch
    double lineWidth = 0;

    // A rectangle that contains every point of the shape (exact for
    // rectangles, ellipses and sectors; the control polygon widened by half
    // the line width for branches).
    MapRect bounds() const;
    // The enclosed area (0 for a branch, whose area is not a weight).
    double area() const;
    // True when `p` lies inside the shape (non-zero rule); a branch counts
    // its stroked band as inside. Pure; any thread.
    bool contains(MapPoint p) const;
};

}  // namespace diskcore
