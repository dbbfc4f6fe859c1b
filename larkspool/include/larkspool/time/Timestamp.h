// SPDX-License-Identifier: MIT
// Times inside the packer: seconds since 1970-01-01T00:00:00Z in a double, UTC,
// proleptic Gregorian calendar, no time zone database and no locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkspool {

// Calendar fields of a whole second, UTC.
struct CivilTime {
    int64_t year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Parses "YYYY-MM-DDTHH:MM:SS" (a space may stand for the T) with an optional
// fraction after "." and an optional "Z"/"z" or "+HH[:]MM"/"-HH[:]MM" zone.
// Month 1-12, day 1-31 (not checked against the month), hour 0-23, minute
// 0-59; the second is not range-checked. Returns nothing for any other text.
// More than 18 fraction digits keep only the first 18. Pure; any thread.
std::optional<double> parseTimestamp(std::string_view text);

// Days from 1970-01-01 to the given date (negative before it); the date is not
// validated. Pure.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) noexcept;

// The UTC fields of the whole second at or before `seconds`. NaN counts as 0
// and values beyond the 64-bit range are clamped to it. Pure.
CivilTime civilFromSeconds(double seconds) noexcept;

// A file time as epoch seconds; nothing when the nanoseconds are out of range
// (after borrowing a second for a negative part) or the time is before 1970.
std::optional<double> secondsSinceEpoch(int64_t seconds, int64_t nanoseconds) noexcept;

// "YYYY-MM-DD" of the UTC date of `seconds`.
std::string formatDate(double seconds);

// Less-than under the IEEE 754 total order (-NaN < -inf < ... < -0 < +0 < ... < +NaN).
bool totalOrderLess(double a, double b) noexcept;

}  // namespace larkspool
