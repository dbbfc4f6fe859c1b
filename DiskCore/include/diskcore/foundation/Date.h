// SPDX-License-Identifier: MIT
// Dates as the stored records hold them: seconds since 2001-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>
#include <compare>
#include <ctime>

namespace diskcore {

// A point in time, kept as a double of seconds since the reference date
// 2001-01-01 00:00:00 UTC (Unix time − 978307200). Stored JSON writes this
// double so that it reads back bit-exactly; equality compares the doubles.
struct Date {
    static constexpr double kUnixOffset = 978307200.0;

    double secondsSinceReferenceDate = 0.0;

    static Date now();
    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    // A file time: whole seconds plus nanoseconds / 10^9, since 1970.
    static Date fromTimespec(int64_t seconds, int64_t nanoseconds) {
        return fromUnix(static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9);
    }

    double unixSeconds() const { return secondsSinceReferenceDate + kUnixOffset; }
    // Whole microseconds since 1970, rounded toward negative infinity.
    int64_t unixMicroseconds() const;

    Date addingSeconds(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }
    double secondsSince(Date earlier) const {
        return secondsSinceReferenceDate - earlier.secondsSinceReferenceDate;
    }

    friend bool operator==(Date a, Date b) {
        return a.secondsSinceReferenceDate == b.secondsSinceReferenceDate;
    }
    friend auto operator<=>(Date a, Date b) {
        return a.secondsSinceReferenceDate <=> b.secondsSinceReferenceDate;
    }
};

// Seconds on the monotonic clock, for elapsed-time measurements.
double monotonicSeconds();

}  // namespace diskcore
