// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVChartMarks.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace quovary::chart {

// Works out the numbers behind the charts: the value range of a small trend line, the top of an
// area chart, which positions and values get labels, and how a value is written in short form. The
// range functions skip values that are not finite and fall back to a usable default when none are
// left. That matters because the results become divisors when values are mapped to points. The
// functions keep no state between calls, apart from a number formatter cached for each thread.
SparkRange sparkRange(const std::vector<double>& values) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const double v : values) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // The bounds are still crossed only if no finite value was seen.
    if (lo > hi) {
        return {};
    }
    // The third number is 8% of the spread, with the spread counted as at least 1: values from 10
    // to 60 give 4, and a flat series still gives 0.08.
    return {lo, hi, std::max(1.0, hi - lo) * 0.08};
}

double positionEnd(std::size_t count) {
    // With one point or none, 1 stands in for the last index so that the mapping does not divide
    // by zero.
    return count > 1 ? static_cast<double>(count - 1) : 1.0;
}

double areaTop(const std::vector<std::vector<double>>& series) {
    double largest = -std::numeric_limits<double>::infinity();
    for (const auto& values : series) {
        for (const double v : values) {
            if (std::isfinite(v)) {
                largest = std::max(largest, v);
            }
        }
    }
    // Adds 15% of headroom: a largest value of 100 gives 115. With no finite value, or none above
    // zero, the result is 1.15, so the top is always positive.
    const double top = largest * 1.15;
    return std::isfinite(top) && top > 0 ? top : 1.15;
}

std::vector<int> labelPositions(int labelCount) {
    std::vector<int> positions;
    // Rounds labelCount / 6 up, which gives at most six positions: 12 labels use step 2 (0, 2 …
    // 10), 13 use step 3 (0, 3, 6, 9, 12).
    const int step = std::max(1, (labelCount + 5) / 6);
    for (int i = 0; i < labelCount; i += step) {
        positions.push_back(i);
    }
    return positions;
}

std::vector<double> valueMarks(double top, int desired) {
    if (!std::isfinite(top) || top <= 0 || desired < 2) {
        return {0.0};
    }
    // i × factor × 10^exponent, scaled by an exact power of ten so that
    // 3 × 0.1 reads 0.3 and not 0.30000000000000004.
    auto scaled = [](double units, int exponent) {
        return exponent >= 0 ? units * std::pow(10.0, exponent)
                             : units / std::pow(10.0, -exponent);
    };
    // For top 115 and 4 desired marks the plain step is 28.75, so base is 1. Step 20 gives 6
    // marks, 25 gives 5 and 50 gives 3; 25 and 50 both miss by one, and the strict comparison
    // below keeps the earlier, smaller step. The marks are 0, 25, 50, 75 and 100.
    const int base = static_cast<int>(std::floor(std::log10(top / desired)));
    double bestFactor = 1;
    int bestExponent = base;
    double bestMiss = std::numeric_limits<double>::infinity();
    // Candidates around the plain step top ÷ desired, smallest first.
    for (int exponent = base - 1; exponent <= base + 1; ++exponent) {
        for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
            const double count = std::floor(top / scaled(factor, exponent) * (1 + 1e-12)) + 1;
            const double miss = std::abs(count - desired);
            if (miss < bestMiss) {
                bestMiss = miss;
                bestFactor = factor;
                bestExponent = exponent;
            }
        }
    }
    std::vector<double> marks;
    for (int i = 0;; ++i) {
        const double mark = scaled(i * bestFactor, bestExponent);
        // The same tiny tolerance as in the count above, so a mark that equals the top is not lost
        // to rounding.
        if (mark > top * (1 + 1e-12)) {
            break;
        }
        marks.push_back(mark);
    }
    return marks;
}

QString compactLabel(double value) {
    if (std::isnan(value)) {
        return {};
    }
    // One formatter per thread, made again when the default locale changes.
    thread_local QString localeName;
    thread_local std::unique_ptr<icu::number::LocalizedNumberFormatter> formatter;
    const QString name = QLocale().name();
    if (!formatter || name != localeName) {
        localeName = name;
        formatter = std::make_unique<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(icu::Locale(name.toLatin1().constData()))
                .notation(icu::number::Notation::compactShort()));
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter->formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) {
        return QLocale().toString(value, 'g', 3);
    }
    // Both string types hold UTF-16 units, so the buffer can be read as QChar; the constructor
    // copies it before `text` goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace quovary::chart
