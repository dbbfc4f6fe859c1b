// SPDX-License-Identifier: MIT
#include "monitoring/BootTime.h"

#include <time.h>

#include "diskcore/monitoring/PressureProbe.h"

namespace diskcore {

// Supplies two time values to the samplers: the boot date, obtained from the pressure probe with
// just its proc root replaced, and the seconds since boot.
std::optional<Date> readBootTime(const std::string& procRoot) {
    PressureProbe::Roots roots;
    roots.proc = procRoot;
    return PressureProbe::bootTime(roots);
}

double bootClockSeconds() {
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace diskcore
