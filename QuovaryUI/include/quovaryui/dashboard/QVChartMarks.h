// SPDX-License-Identifier: MIT
// The rules the dashboard charts draw by: value ranges, value marks, which
// category labels show, and compact value labels.
#pragma once

#include <QString>
#include <vector>

namespace quovary::chart {

// A sparkline's value range: the lowest and highest finite value with a pad
// of 8 % of the spread, never less than 0.08 (a flat line sits 0.08 above
// the bottom and below the top). No finite value: 0 … 1, pad 0.08.
struct SparkRange {
    double lo = 0;
    double hi = 1;
    double pad = 0.08;
    double bottom() const { return lo - pad; }
    double top() const { return hi + pad; }
    bool operator==(const SparkRange&) const = default;
};
SparkRange sparkRange(const std::vector<double>& values);

// The last position of the position axis: max(count − 1, 1), so one value
// sits at the leading edge and two span the full width.
double positionEnd(std::size_t count);

// The area chart's value-axis top: the largest finite value of all series
// × 1.15; 1.15 when there is none or that top would not be above zero.
double areaTop(const std::vector<std::vector<double>>& series);

// The positions whose category label shows: 0, step, 2·step … below
// `labelCount`, step = max(1, ⌈labelCount ÷ 6⌉) (at most six labels).
std::vector<int> labelPositions(int labelCount);

// Value marks from 0 up to `top`: multiples of the nice step (1, 2, 2.5 or
// 5 times a power of ten) whose number of marks is closest to `desired`; on
// a tie the smaller step. Just {0} when `top` is not finite and above zero.
std::vector<double> valueMarks(double top, int desired = 4);

// `value` in the current locale's compact-short notation (ICU), e.g. 1,500
// as "1.5K" in English; empty for a value that is not a number. Follows
// changes of QLocale's default. Any thread.
QString compactLabel(double value);

}  // namespace quovary::chart
