// SPDX-License-Identifier: MIT
// Short texts for measured durations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zizarer::SpeedFormat {

// "<1 ms" below 0.001 s, "%.1f ms" below 0.1 s, "%.0f ms" below 1 s,
// otherwise "%.2f s". Pure; any thread.
std::string duration(double seconds);

// "Speed unavailable" unless `elapsed` is finite and above 0; otherwise
// entries ÷ elapsed rounded half away from zero, grouped by the locale, and
// " entries/s". Pure; any thread.
std::string entriesPerSecond(int64_t entries, double elapsed);

// "Metadata I/O unavailable" without a byte count or when `elapsed` is not a
// positive finite number; otherwise "Metadata I/O %.1f MB/s" of bytes ÷
// 1,000,000 ÷ elapsed. Pure; any thread.
std::string processDiskReadRate(std::optional<uint64_t> bytesRead, double elapsed);

}  // namespace zizarer::SpeedFormat
