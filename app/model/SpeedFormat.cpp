// SPDX-License-Identifier: MIT
#include "model/SpeedFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/LocaleFormat.h"

namespace zizarer::SpeedFormat {
namespace {

// {fmt} writes "." whatever locale the process has set (snprintf would
// follow LC_NUMERIC, which QCoreApplication sets from the environment).
std::string printed(double value, int decimals, std::string_view unit) {
    return fmt::format("{:.{}f} {}", value, decimals, unit);
}

}  // namespace

std::string duration(double seconds) {
    if (seconds < 0.001) {
        return "<1 ms";
    }
    if (seconds < 0.1) {
        return printed(seconds * 1000, 1, "ms");
    }
    if (seconds < 1) {
        return printed(seconds * 1000, 0, "ms");
    }
    return printed(seconds, 2, "s");
}

std::string entriesPerSecond(int64_t entries, double elapsed) {
    // The finite test also catches NaN, which would pass the comparison with 0.
    if (!std::isfinite(elapsed) || elapsed <= 0) {
        return "Speed unavailable";
    }
    const double rate = std::round(static_cast<double>(entries) / elapsed);
    const double limit = 9.2e18;
    // Converting a double outside the int64 range is undefined, so the rate is first held just
    // inside it. 1000 entries in 0.3 s round to 3333.
    const int64_t whole = static_cast<int64_t>(std::clamp(rate, -limit, limit));
    return LocaleFormat::grouped(whole) + " entries/s";
}

std::string processDiskReadRate(std::optional<uint64_t> bytesRead, double elapsed) {
    // A count of 0 is a real measurement and prints "0.0 MB/s"; only a missing count is
    // unavailable. 5,000,000 bytes in 2 s give "2.5 MB/s".
    if (!bytesRead || !std::isfinite(elapsed) || elapsed <= 0) {
        return "Metadata I/O unavailable";
    }
    return "Metadata I/O " + printed(static_cast<double>(*bytesRead) / 1'000'000.0 / elapsed, 1, "MB/s");
}

}  // namespace zizarer::SpeedFormat
