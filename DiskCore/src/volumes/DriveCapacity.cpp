// SPDX-License-Identifier: MIT
#include "diskcore/volumes/DriveCapacity.h"

namespace diskcore {

// Rates how short of space a drive is and converts that rating to and from text. Parsing compares
// against toString() for each level, so the spellings stand in one place and an unknown text gives
// no value.
std::string_view toString(DrivePressure pressure) {
    switch (pressure) {
        case DrivePressure::normal:
            return "normal";
        case DrivePressure::low:
            return "low";
        case DrivePressure::critical:
            return "critical";
    }
    return "normal";
}

std::optional<DrivePressure> drivePressure(std::string_view raw) {
    for (DrivePressure level :
         {DrivePressure::normal, DrivePressure::low, DrivePressure::critical}) {
        if (toString(level) == raw) {
            return level;
        }
    }
    return std::nullopt;
}

DrivePressure DriveCapacity::pressure() const {
    if (totalBytes <= 0) {
        return DrivePressure::critical;
    }
    const double ratio = freeRatio();
    if (ratio < 0.05) {
        return DrivePressure::critical;
    }
    // Both bounds are exclusive: a ratio of exactly 0.05 is low, and one of exactly 0.15 is
    // normal.
    return ratio < 0.15 ? DrivePressure::low : DrivePressure::normal;
}

}  // namespace diskcore
