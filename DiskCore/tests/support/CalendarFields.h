// SPDX-License-Identifier: MIT
// A calendar date and time as the C library's broken-down fields.
#pragma once

#include <ctime>

namespace diskcore::test {

// `year`-`month`-`day` `hour`:`minute`:`second` (month and day from 1), with
// summer time left for the library to find (tm_isdst -1; timegm ignores it).
inline struct tm calendarFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return fields;
}

}  // namespace diskcore::test
