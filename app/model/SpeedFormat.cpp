// SPDX-License-Identifier: MIT
#include "model/SpeedFormat.h"

#include <cstdio>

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

}  // namespace zizarer::SpeedFormat
