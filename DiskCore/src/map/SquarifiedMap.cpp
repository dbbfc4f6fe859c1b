// SPDX-License-Identifier: MIT
#include "diskcore/map/SquarifiedMap.h"

#include <limits>

namespace diskcore {

namespace {

// Splits a rectangle into tiles with areas proportional to the weights, using the squarified
// treemap method. Tiles gather in a row while the row's worst aspect ratio does not grow; then the
// row is placed along the shorter side of the free rectangle, which shrinks by the row's
// thickness. Weights are taken in the order given, so descending order gives the squarest tiles.
double worst(const std::vector<double>& row, double side) {
    if (row.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    double sum = 0, smallest = row.front(), largest = row.front();
    for (double a : row) {
        sum += a;
        smallest = std::min(smallest, a);
        largest = std::max(largest, a);
    }
    if (smallest <= 0 || side <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    return std::max(largest * side * side / (sum * sum), sum * sum / (smallest * side * side));
}

}  // namespace

std::vector<MapRect> SquarifiedMap::layout(const std::vector<double>& weights, MapRect in) {
    std::vector<MapRect> out;
    if (weights.empty()) {
        return out;
    }
    double total = 0;
    for (double w : weights) {
        total += std::max(w, 0.0);
    }
    // The negated comparisons also catch NaN, so a NaN weight or size gives an empty layout.
    // Negative weights count as zero.
    if (!(total > 0) || !std::isfinite(total) || !(in.width > 0) || !(in.height > 0)) {
        return out;
    }
    out.reserve(weights.size());
    MapRect free = in;
    std::vector<double> row;
    auto flush = [&] {
        if (row.empty()) {
            return;
        }
        double sum = 0;
        for (double a : row) {
            sum += a;
        }
        // Zero areas place nothing. This is reached only by the last flush, since the loop flushes
        // only rows whose smallest area is positive.
        if (!(sum > 0)) {
            return;
        }
        const bool column = free.width >= free.height;
        const double side = column ? free.height : free.width;
        const double thickness = sum / std::max(side, 0.001);
        double offset = 0;
        for (double a : row) {
            const double length = thickness < 0.001 ? a / 0.001 : a / thickness;
            out.push_back(column ? MapRect{free.x, free.y + offset, thickness, length}
                                 : MapRect{free.x + offset, free.y, length, thickness});
            offset += length;
        }
        if (column) {
            // Rounding can make the rows slightly thicker than the space left, so the rest is held
            // at zero.
            free.x += thickness;
            free.width = std::max(free.width - thickness, 0.0);
        } else {
            free.y += thickness;
            free.height = std::max(free.height - thickness, 0.0);
        }
        row.clear();
    };
    const double scale = in.width * in.height / total;
    for (double w : weights) {
        const double a = std::max(w, 0.0) * scale;
        if (!row.empty()) {
            const double side = std::min(free.width, free.height);
            double smallest = row.front();
            for (double r : row) {
                smallest = std::min(smallest, r);
            }
            row.push_back(a);
            const double worstWith = worst(row, side);
            row.pop_back();
            // For areas 6, 6 and 4 in a 6 by 4 rectangle the ratio goes 2.67, 1.5, 4, so the third
            // area starts a new row.
            if (smallest > 0 && side > 0 && worstWith > worst(row, side)) {
                flush();
            }
        }
        row.push_back(a);
    }
    flush();
    return out;
}

}  // namespace diskcore
