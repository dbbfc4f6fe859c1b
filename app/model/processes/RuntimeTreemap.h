// SPDX-License-Identifier: MIT
// The squarified layout of the memory map. Pure; any thread.
#pragma once

#include <vector>

namespace zizarer {

struct RuntimeRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// One rectangle per weight, in weight order, filling (0, 0, width, height)
// in proportion to the weights (negative and NaN weights take no area).
// Rows are laid along the shorter side while adding a tile does not make
// the row's worst aspect ratio strictly worse. Empty when the box has no
// area, there are no weights or their sum is not positive.
std::vector<RuntimeRect> runtimeTreemap(const std::vector<double>& weights, double width, double height);

}  // namespace zizarer
