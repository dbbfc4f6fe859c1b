// SPDX-License-Identifier: MIT
#include "diskcore/map/AgeCalendar.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace diskcore {

namespace {

// Converts between Unix seconds and calendar months, either at a fixed offset from UTC or in the
// system's local zone. Both calendars build a month's start from the same UTC calculation and then
// subtract their offset, counted in seconds east of UTC. Times or years out of range give an empty
// result, except that the local offset falls back to 0.
bool representable(double seconds) {
    // 6.7e16 seconds is about 2.12 billion years, which still fits the int that holds the year in
    // struct tm.
    return std::isfinite(seconds) && seconds > -6.7e16 && seconds < 6.7e16;
}

// Normalises (year, month) so that month lies in 1...12.
void normalise(int64_t& year, int64_t& month) {
    int64_t zeroBased = month - 1;
    // Division rounded down, also below zero: month 13 gives carry 1 and month 1, month 0 gives
    // carry -1 and month 12 of the year before.
    int64_t carry = zeroBased >= 0 ? zeroBased / 12 : -((-zeroBased + 11) / 12);
    year += carry;
    month = zeroBased - carry * 12 + 1;
}

std::optional<double> utcMonthStart(int year, int month, int64_t offset) {
    int64_t y = year, m = month;
    normalise(y, m);
    if (y < -1000000 || y > 1000000) {
        return std::nullopt;
    }
    struct tm fields {};
    fields.tm_year = static_cast<int>(y - 1900);
    fields.tm_mon = static_cast<int>(m - 1);
    fields.tm_mday = 1;
    // timegm reads the fields as UTC, whatever the local zone.
    const time_t t = timegm(&fields);
    return static_cast<double>(t) - static_cast<double>(offset);
}

class FixedOffsetCalendar final : public AgeCalendar {
public:
    explicit FixedOffsetCalendar(int64_t offset) : m_offset(offset) {}
    std::optional<std::pair<int, int>> yearMonth(double unixSeconds) const override {
        if (!representable(unixSeconds)) {
            return std::nullopt;
        }
        // floor puts -0.5 in the last second of 1969; a plain cast would round it up into 1970.
        const auto t = static_cast<time_t>(std::floor(unixSeconds) + static_cast<double>(m_offset));
        struct tm fields {};
        if (gmtime_r(&t, &fields) == nullptr) {
            return std::nullopt;
        }
        return std::pair{fields.tm_year + 1900, fields.tm_mon + 1};
    }
    std::optional<double> monthStart(int year, int month) const override {
        return utcMonthStart(year, month, m_offset);
    }
    int64_t offsetAt(double) const override { return m_offset; }

private:
    int64_t m_offset;
};

class LocalCalendar final : public AgeCalendar {
public:
    std::optional<std::pair<int, int>> yearMonth(double unixSeconds) const override {
        if (!representable(unixSeconds)) {
            return std::nullopt;
        }
        const auto t = static_cast<time_t>(std::floor(unixSeconds));
        struct tm fields {};
        if (localtime_r(&t, &fields) == nullptr) {
            return std::nullopt;
        }
        return std::pair{fields.tm_year + 1900, fields.tm_mon + 1};
    }
    std::optional<double> monthStart(int year, int month) const override {
        // Local midnight of the 1st: the UTC wall time minus the offset in
        // force then, found in two rounds so a change of offset near the
        // boundary is honoured.
        auto wall = utcMonthStart(year, month, 0);
        if (!wall) {
            return std::nullopt;
        }
        // Example: the offset goes from +10 to +11 hours at 16:00 UTC on the eve of the 1st. The
        // first round uses +11 and lands on 13:00, where +10 still holds, so the second gives
        // 14:00, the true midnight.
        double guess = *wall - static_cast<double>(offsetAt(*wall));
        guess = *wall - static_cast<double>(offsetAt(guess));
        return guess;
    }
    int64_t offsetAt(double unixSeconds) const override {
        if (!representable(unixSeconds)) {
            return 0;
        }
        const auto t = static_cast<time_t>(std::floor(unixSeconds));
        struct tm fields {};
        if (localtime_r(&t, &fields) == nullptr) {
            return 0;
        }
        return fields.tm_gmtoff;
    }
};

}  // namespace

std::shared_ptr<const AgeCalendar> AgeCalendar::local() {
    // localtime_r is not required to load the zone setting itself.
    tzset();
    return std::make_shared<LocalCalendar>();
}

std::shared_ptr<const AgeCalendar> AgeCalendar::fixedOffset(int64_t secondsEastOfUtc) {
    return std::make_shared<FixedOffsetCalendar>(secondsEastOfUtc);
}

}  // namespace diskcore
