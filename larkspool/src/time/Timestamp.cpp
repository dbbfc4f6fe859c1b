// SPDX-License-Identifier: MIT
#include "larkspool/time/Timestamp.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace larkspool {

namespace {

// Converts between timestamp text, civil dates and seconds since the Unix epoch held as a double,
// without a time-zone database. parseTimestamp checks the digits, gets the day number from
// daysFromCivil and subtracts the zone offset; formatDate goes back through civilFromSeconds in
// UTC. Both directions count years from March, which puts the leap day last in the year.
// totalOrderLess gives doubles a sort order that also covers NaN.
bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The number written by `count` ASCII digits at `offset`, or -1.
int64_t digitsAt(std::string_view text, size_t offset, size_t count) noexcept {
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[offset + i];
        if (!isDigit(c)) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Rounds towards negative infinity where C++ division cuts towards zero: -1 over 86400 gives -1,
// so a time just before 1970 lands on the previous day.
int64_t floorDiv(int64_t a, int64_t b) noexcept {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Zone offset in seconds east of UTC for the text after the sign, or nothing.
std::optional<int64_t> zoneOffset(std::string_view rest) {
    std::string digits;
    for (char c : rest) {
        if (c != ':') {
            digits.push_back(c);
        }
    }
    // 05:30 and 0530 both arrive here as 0530, which gives 19800 seconds. An hour alone is
    // refused.
    if (digits.size() < 4) {
        return std::nullopt;
    }
    int64_t hours = digitsAt(digits, 0, 2);
    int64_t minutes = digitsAt(digits, 2, 2);
    if (hours < 0 || minutes < 0) {
        return std::nullopt;
    }
    return hours * 3600 + minutes * 60;
}

}  // namespace

std::optional<double> parseTimestamp(std::string_view text) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    int64_t year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    int64_t hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2);
    int64_t second = digitsAt(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0) {
        return std::nullopt;
    }
    size_t position = 19;
    double fraction = 0.0;
    int64_t offset = 0;
    if (position < text.size() && text[position] == '.') {
        ++position;
        uint64_t value = 0;
        int kept = 0;
        while (position < text.size() && isDigit(text[position])) {
            // Eighteen digits fit in 64 bits. Further ones are dropped but still consumed, so that
            // the zone after them is found.
            if (kept < 18) {
                value = value * 10 + static_cast<uint64_t>(text[position] - '0');
                ++kept;
            }
            ++position;
        }
        fraction = static_cast<double>(value) / std::pow(10.0, kept);
    }
    // Text that ends here has no zone and is taken as UTC.
    if (position < text.size()) {
        char zone = text[position];
        if (zone == '+' || zone == '-') {
            auto east = zoneOffset(text.substr(position + 1));
            if (!east) {
                return std::nullopt;
            }
            offset = zone == '+' ? *east : -*east;
        } else if (zone != 'Z' && zone != 'z') {
            return std::nullopt;
        }
    }
    // An eastern zone is ahead of UTC, so its offset comes off: 2024-01-02T03:04:05+01:00 is day
    // 19724 plus 11045 seconds minus 3600, or 1704161045.
    int64_t whole = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                    offset;
    return static_cast<double>(whole) + fraction;
}

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) noexcept {
    int64_t shifted = month <= 2 ? year - 1 : year;
    int64_t era = floorDiv(shifted, 400);
    int64_t yearOfEra = shifted - era * 400;
    // January and February count as months 13 and 14 of the year before, and 1836 is 12 × 153. For
    // 1970-01-01 the terms are 134685 + 1 + 306 + 584388 + 92 - 3 = 719469, so the day number is
    // 0.
    int64_t monthTerm = month <= 2 ? 153 * month + 1836 : 153 * month;
    return yearOfEra * 365 + day + (monthTerm - 457) / 5 + era * 146097 + yearOfEra / 4 -
           yearOfEra / 100 - 719469;
}

CivilTime civilFromSeconds(double seconds) noexcept {
    int64_t whole = 0;
    // Casting NaN or a value outside the 64-bit range to an integer is undefined, so NaN becomes
    // the epoch and the others are clamped.
    if (std::isnan(seconds)) {
        whole = 0;
    } else if (seconds >= 9.2233720368547758e18) {
        whole = std::numeric_limits<int64_t>::max();
    } else if (seconds <= -9.2233720368547758e18) {
        whole = std::numeric_limits<int64_t>::min();
    } else {
        whole = static_cast<int64_t>(std::floor(seconds));
    }
    int64_t days = floorDiv(whole, 86400);
    int64_t secondOfDay = whole - days * 86400;
    // Days to civil date in constant time (equal to walking the years one by one).
    int64_t z = days + 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t dayOfEra = z - era * 146097;
    // Leap days are taken out before dividing by 365. On the last day of an era, 146096, this
    // gives 146096 - 100 + 4 - 1 = 145999 and so year 399; without the final term it would be 400.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    CivilTime civil;
    civil.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    civil.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<int>(secondOfDay / 3600);
    civil.minute = static_cast<int>(secondOfDay % 3600 / 60);
    civil.second = static_cast<int>(secondOfDay % 60);
    return civil;
}

std::optional<double> secondsSinceEpoch(int64_t seconds, int64_t nanoseconds) noexcept {
    // Borrows a second to make the fraction positive: 5 s and -250000000 ns become 4 s and
    // 750000000 ns, or 4.75. The smallest int64 has nothing to borrow from.
    if (nanoseconds < 0) {
        if (seconds == std::numeric_limits<int64_t>::min()) {
            return std::nullopt;
        }
        seconds -= 1;
        nanoseconds += 1'000'000'000;
    }
    if (nanoseconds >= 1'000'000'000 || nanoseconds < 0 || seconds < 0) {
        return std::nullopt;
    }
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
}

std::string formatDate(double seconds) {
    CivilTime civil = civilFromSeconds(seconds);
    return fmt::format("{:04}-{:02}-{:02}", civil.year, civil.month, civil.day);
}

bool totalOrderLess(double a, double b) noexcept {
    int64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // A negative double has its other 63 bits flipped, so that larger magnitudes sort lower when
    // compared as integers. -0.0 becomes -1, just below 0.0 at 0, and NaN gets a fixed place,
    // which keeps the order consistent for sorting.
    x ^= static_cast<int64_t>(static_cast<uint64_t>(x >> 63) >> 1);
    y ^= static_cast<int64_t>(static_cast<uint64_t>(y >> 63) >> 1);
    return x < y;
}

}  // namespace larkspool
