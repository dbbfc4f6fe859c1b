// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Date.h"

#include <cmath>
#include <ctime>

namespace diskcore {

// Reads the system clocks: the realtime one for dates, which jumps when the clock is set, and the
// monotonic one for measuring intervals.
Date Date::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromTimespec(ts.tv_sec, ts.tv_nsec);
}

int64_t Date::unixMicroseconds() const {
    // Floor, not a cast, so times before 1970 round down too: -1.5 microseconds becomes -2.
    return static_cast<int64_t>(std::floor(unixSeconds() * 1e6));
}

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace diskcore
