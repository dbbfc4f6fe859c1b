// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>

#include "diskcore/monitoring/RuntimeProcessGroups.h"

namespace diskcore::RuntimeTrendSegments {

namespace {

// Splits a series of optional readings into runs of drawable points, breaking the line wherever a
// value is missing, not finite or negative. The ceiling is the largest valid value and at least 1,
// which also keeps the division safe from zero.
bool isValid(const std::optional<double>& value) {
    return value && std::isfinite(*value) && *value >= 0;
}

}  // namespace

std::vector<std::vector<RuntimeTrendPoint>> make(const std::vector<std::optional<double>>& values, double width,
                                                 double height, double minimumCeiling) {
    std::vector<std::vector<RuntimeTrendPoint>> segments;
    if (!std::isfinite(width) || !(width > 0) || !std::isfinite(height) || !(height > 0)) {
        return segments;
    }
    double ceiling = std::max(1.0, std::isfinite(minimumCeiling) ? minimumCeiling : 1.0);
    for (const auto& value : values) {
        if (isValid(value)) {
            ceiling = std::max(ceiling, *value);
        }
    }
    const std::size_t count = values.size();
    std::vector<RuntimeTrendPoint> current;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isValid(values[i])) {
            if (!current.empty()) {
                segments.push_back(std::move(current));
                current.clear();
            }
            continue;
        }
        // A gap still uses up its slot: with width 100 and five values, index 1 sits at 25. A lone
        // value goes to the right edge, avoiding a division by zero.
        const double x = count == 1 ? width : width * static_cast<double>(i) / static_cast<double>(count - 1);
        // The y axis points down, so with height 100 and ceiling 50 a value of 25 gives 50.
        const double y = height - std::min(*values[i] / ceiling, 1.0) * height;
        current.push_back({x, y});
    }
    if (!current.empty()) {
        segments.push_back(std::move(current));
    }
    return segments;
}

}  // namespace diskcore::RuntimeTrendSegments
