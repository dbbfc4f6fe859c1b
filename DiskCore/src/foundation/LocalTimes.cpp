// SPDX-License-Identifier: MIT
#include "diskcore/foundation/LocalTimes.h"

namespace diskcore {

namespace {

// The fields read as if they were UTC: days from 1970-01-01 to the
// proleptic Gregorian date, then the time of day.
int64_t asIfUTC(const struct tm& fields) {
    int64_t year = int64_t{fields.tm_year} + 1900;
    const int64_t month = fields.tm_mon + 1;
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + fields.tm_mday - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

bool sameFields(const struct tm& a, const struct tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

}  // namespace

LocalTimes::LocalTimes() {
    ::tzset();
}

std::optional<int64_t> LocalTimes::secondsOf(struct tm& fields) {
    // Fields out of range never come back from localtime_r unchanged, so
    // they always reach mktime().
    const int64_t local = asIfUTC(fields);
    for (size_t i = 0; i < m_known; ++i) {
        const time_t candidate = static_cast<time_t>(local - m_offsets[i]);
        struct tm back {};
        // −1 is mktime()'s failure, whatever second it also names.
        if (candidate != static_cast<time_t>(-1) && ::localtime_r(&candidate, &back) &&
            sameFields(back, fields)) {
            fields = back;
            return candidate;
        }
    }
    const struct tm asked = fields;
    fields.tm_isdst = -1;
    const time_t seconds = ::mktime(&fields);
    if (seconds == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    if (sameFields(asked, fields)) {
        m_offsets[m_known < kOffsets ? m_known++ : m_replace++ % kOffsets] = local - seconds;
    }
    return seconds;
}

}  // namespace diskcore
