// SPDX-License-Identifier: MIT
// The kernel's boot time, as /proc/stat's `btime` gives it.
#pragma once

#include <optional>
#include <string>

#include "diskcore/foundation/Date.h"

namespace diskcore {

// `btime` of <procRoot>/stat (whole seconds since 1970); nothing when the file
// or the line cannot be read or the value is not a positive whole number.
// Never throws; any thread.
std::optional<Date> readBootTime(const std::string& procRoot = "/proc");

// Seconds since boot on CLOCK_BOOTTIME (suspend included, the clock of
// /proc/PID/stat's start times).
double bootClockSeconds();

}  // namespace diskcore
