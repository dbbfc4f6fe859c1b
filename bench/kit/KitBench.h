// SPDX-License-Identifier: MIT
// What the kit's benchmarks share: printing the median and the worst sample.
#pragma once

#include <QString>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace kitbench {

// Prints "<name>: median M us, worst W us" for samples in nanoseconds.
inline void report(const QString& name, std::vector<qint64>& samples) {
    std::sort(samples.begin(), samples.end());
    QTextStream(stdout) << name << ": median " << samples[samples.size() / 2] / 1000.0
                        << " us, worst " << samples.back() / 1000.0 << " us\n";
}

}  // namespace kitbench
