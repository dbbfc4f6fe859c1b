// SPDX-License-Identifier: MIT
#include "model/processes/RuntimeTreemap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace zizarer {

namespace {

// Scales weights to areas in box units and packs them row by row into the rectangle that is still
// free. runtimeTreemap fills `area`, sizes `out` and sets `rest` before the first row, because
// worst and place look tiles up by weight index. It grows a row while worst does not rise, then
// calls place, which writes the tiles and cuts their strip off `rest`, so the next row sees a new
// shorter side.
struct Layout {
    std::vector<double> area;
    std::vector<RuntimeRect> out;
    RuntimeRect rest;

    double sum(const std::vector<size_t>& row) const {
        double s = 0;
        for (size_t i : row) {
            s += area[i];
        }
        return s;
    }

    // The worst aspect ratio of `row` laid along a side of length `side`.
    double worst(const std::vector<size_t>& row, double side) const {
        if (row.empty()) {
            return std::numeric_limits<double>::infinity();
        }
        const double s = sum(row);
        double smallest = std::numeric_limits<double>::infinity();
        double largest = 0;
        for (size_t i : row) {
            smallest = std::min(smallest, area[i]);
            largest = std::max(largest, area[i]);
        }
        if (!(smallest > 0) || !(side > 0)) {
            return std::numeric_limits<double>::infinity();
        }
        // Areas 6 and 6 along a side of 4 form a strip 3 thick with tiles 3 by 2: 144 / 96 = 1.5
        // and 96 / 144 = 0.67, so the worst is 1.5.
        return std::max(s * s / (side * side * smallest), side * side * largest / (s * s));
    }

    void place(const std::vector<size_t>& row) {
        const double s = sum(row);
        if (rest.width >= rest.height) {
            double t = rest.height >= 1 ? s / rest.height : s;
            t = std::min(t, rest.width);
            double y = rest.y;
            for (size_t k : row) {
                // The floor keeps a row of zero total area from dividing 0 by 0; its tiles get
                // height 0.
                const double h = area[k] / std::max(t, 0.0001);
                out[k] = {rest.x, y, t, h};
                y += h;
            }
            rest.x += t;
            rest.width = std::max(rest.width - t, 0.0);
        } else {
            double t = rest.width >= 1 ? s / rest.width : s;
            t = std::min(t, rest.height);
            double x = rest.x;
            for (size_t k : row) {
                const double w = area[k] / std::max(t, 0.0001);
                out[k] = {x, rest.y, w, t};
                x += w;
            }
            rest.y += t;
            rest.height = std::max(rest.height - t, 0.0);
        }
    }
};

}  // namespace

std::vector<RuntimeRect> runtimeTreemap(const std::vector<double>& weights, double width, double height) {
    if (!(width > 0) || !(height > 0) || weights.empty()) {
        return {};
    }
    double total = 0;
    for (double w : weights) {
        // A single NaN in the sum would make the total NaN and the whole map empty.
        if (!std::isnan(w)) {
            total += w;
        }
    }
    if (!(total > 0)) {
        return {};
    }
    Layout layout;
    layout.area.reserve(weights.size());
    for (double w : weights) {
        layout.area.push_back((std::isnan(w) ? 0 : std::max(w, 0.0)) / total * width * height);
    }
    layout.out.assign(weights.size(), RuntimeRect{});
    layout.rest = {0, 0, width, height};
    std::vector<size_t> row;
    for (size_t j = 0; j < weights.size(); ++j) {
        if (!row.empty()) {
            const double side = std::min(layout.rest.width, layout.rest.height);
            std::vector<size_t> grown = row;
            grown.push_back(j);
            // In a 6 by 4 box the weights 6, 6, 4, 3, 2, 2, 1 equal their areas: the second 6
            // improves the ratio from 2.67 to 1.5, the 4 would raise it to 4, so the row closes
            // with the two sixes.
            if (layout.worst(grown, side) > layout.worst(row, side)) {
                layout.place(row);
                row.clear();
            }
        }
        row.push_back(j);
    }
    // The loop places a row only when a newcomer does not fit, so the last row is still open here.
    layout.place(row);
    return layout.out;
}

}  // namespace zizarer
