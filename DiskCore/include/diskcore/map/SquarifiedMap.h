// SPDX-License-Identifier: MIT
// The squarified treemap: rectangles with areas proportional to weights and
// shapes kept close to squares.
#pragma once

#include <vector>

#include "diskcore/map/MapGeometry.h"

namespace diskcore {

class SquarifiedMap {
public:
    // One rectangle per weight, in the order of the weights, tiling `in`.
    // Negative weights count as 0. Empty for no weights, a total that is not
    // positive and finite, or an empty target. A zero weight alone in the
    // last row gets no rectangle, so the result may be shorter than the
    // input. Pure; any thread.
    static std::vector<MapRect> layout(const std::vector<double>& weights, MapRect in);
};

}  // namespace diskcore
