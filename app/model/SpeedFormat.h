// SPDX-License-Identifier: MIT
// Short texts for measured durations.
#pragma once

#include <string>

namespace zizarer::SpeedFormat {

// "<1 ms" below 0.001 s, "%.1f ms" below 0.1 s, "%.0f ms" below 1 s,
// otherwise "%.2f s". Pure; any thread.
std::string duration(double seconds);

}  // namespace zizarer::SpeedFormat
