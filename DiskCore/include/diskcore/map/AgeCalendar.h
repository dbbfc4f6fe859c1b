// SPDX-License-Identifier: MIT
// The calendar of the file-age histogram: month boundaries in some time
// zone. A small layer over localtime_r/timegm (the toolchain has no
// time-zone database), injectable for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace diskcore {

class AgeCalendar {
public:
    virtual ~AgeCalendar() = default;

    // The calendar year (e.g. 2026) and month 1...12 that contain the Unix
    // instant, or none when the instant cannot be broken down.
    virtual std::optional<std::pair<int, int>> yearMonth(double unixSeconds) const = 0;
    // The first instant (Unix seconds) of the given month; months outside
    // 1...12 roll over into neighbouring years. None when it cannot be formed.
    virtual std::optional<double> monthStart(int year, int month) const = 0;
    // Seconds east of UTC at the Unix instant (for labelling).
    virtual int64_t offsetAt(double unixSeconds) const = 0;

    // The process's local time zone (the TZ variable and /etc/localtime).
    static std::shared_ptr<const AgeCalendar> local();
    // A zone with a constant offset from UTC (0: UTC itself).
    static std::shared_ptr<const AgeCalendar> fixedOffset(int64_t secondsEastOfUtc);
};

}  // namespace diskcore
