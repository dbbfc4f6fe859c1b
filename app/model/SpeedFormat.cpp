// SPDX-License-Identifier: MIT
#include "model/SpeedFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/LocaleFormat.h"

namespace zizarer::SpeedFormat {
namespace {

std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string duration(double seconds) {
    if (seconds < 0.001) {
        return "<1 ms";
    }
    if (seconds < 0.1) {
        return printed("%.1f ms", seconds * 1000);
    }
    if (seconds < 1) {
        return printed("%.0f ms", seconds * 1000);
    }
    return printed("%.2f s", seconds);
}

std::string entriesPerSecond(int64_t entries, double elapsed) {
    if (!std::isfinite(elapsed) || elapsed <= 0) {
        return "Speed unavailable";
    }
    const double rate = std::round(static_cast<double>(entries) / elapsed);
    const double limit = 9.2e18;
    const int64_t whole = static_cast<int64_t>(std::clamp(rate, -limit, limit));
    return LocaleFormat::grouped(whole) + " entries/s";
}

std::string processDiskReadRate(std::optional<uint64_t> bytesRead, double elapsed) {
    if (!bytesRead || !std::isfinite(elapsed) || elapsed <= 0) {
        return "Metadata I/O unavailable";
    }
    return printed("Metadata I/O %.1f MB/s", static_cast<double>(*bytesRead) / 1'000'000.0 / elapsed);
}

}  // namespace zizarer::SpeedFormat
