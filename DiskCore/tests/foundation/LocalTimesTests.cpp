// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "diskcore/foundation/LocalTimes.h"
#include "support/CalendarFields.h"

using namespace diskcore;
using diskcore::test::calendarFields;

namespace {

// The time zone of the process for one scope (a POSIX rule: no zone files
// needed), put back afterwards.
class ZoneForScope {
public:
    explicit ZoneForScope(const char* zone) {
        if (const char* saved = std::getenv("TZ")) {
            m_previous = saved;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneForScope() {
        m_previous ? ::setenv("TZ", m_previous->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_previous;
};

}  // namespace

// Every kind of local time in a zone with summer time, twice through one
// LocalTimes (the second pass answers from the offsets the first met), is
// what mktime() makes of it: the same seconds and the same normalized
// fields; in the repeated hour, one of its two instants.
TEST(LocalTimes, AnswersAsMktimeDoesWhicheverOffsetItKnows) {
    ZoneForScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        const char* what;
        struct tm fields;
        bool repeated = false;
    };
    const Case cases[] = {
        {"winter", calendarFields(2025, 1, 15, 12, 30, 5)},
        {"summer", calendarFields(2025, 7, 15, 12, 30, 5)},
        {"the second before the clocks go forward", calendarFields(2025, 3, 30, 1, 59, 59)},
        {"the hour skipped", calendarFields(2025, 3, 30, 2, 30, 0)},
        {"the first summer second", calendarFields(2025, 3, 30, 3, 0, 0)},
        {"the hour repeated", calendarFields(2025, 10, 26, 2, 30, 0), true},
        {"the first winter hour after it", calendarFields(2025, 10, 26, 3, 0, 0)},
        {"31 April", calendarFields(2025, 4, 31, 10, 0, 0)},
        {"29 February of a common year", calendarFields(2025, 2, 29, 10, 0, 0)},
        {"29 February of a leap year", calendarFields(2024, 2, 29, 10, 0, 0)},
        {"a leap second", calendarFields(2016, 12, 31, 23, 59, 60)},
        {"one second before 1970 in UTC", calendarFields(1970, 1, 1, 0, 59, 59)},
        {"far ahead", calendarFields(2999, 12, 31, 23, 59, 59)},
    };
    LocalTimes times;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pass ? ", offsets known" : ""));
            struct tm expected = c.fields;
            const time_t seconds = ::mktime(&expected);
            struct tm fields = c.fields;
            const std::optional<int64_t> answer = times.secondsOf(fields);
            if (seconds == static_cast<time_t>(-1)) {
                EXPECT_FALSE(answer.has_value());
                continue;
            }
            ASSERT_TRUE(answer.has_value());
            if (c.repeated) {
                EXPECT_TRUE(*answer == seconds || *answer == seconds + 3600 ||
                            *answer == seconds - 3600);
            } else {
                EXPECT_EQ(*answer, seconds);
            }
            EXPECT_EQ(fields.tm_mday, expected.tm_mday);
            EXPECT_EQ(fields.tm_mon, expected.tm_mon);
            EXPECT_EQ(fields.tm_hour, expected.tm_hour);
            EXPECT_EQ(fields.tm_min, expected.tm_min);
        }
    }
}

// A LocalTimes reads the zone as it is when it is made.
TEST(LocalTimes, ReadsTheZoneWhenMade) {
    const struct tm noon = calendarFields(2025, 7, 15, 12, 0, 0);
    std::optional<int64_t> berlin, utc;
    {
        ZoneForScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
        LocalTimes times;
        struct tm fields = noon;
        berlin = times.secondsOf(fields);
    }
    {
        ZoneForScope zone("UTC0");
        LocalTimes times;
        struct tm fields = noon;
        utc = times.secondsOf(fields);
    }
    ASSERT_TRUE(berlin && utc);
    EXPECT_EQ(*utc - *berlin, 2 * 3600);
    EXPECT_EQ(*utc, 1752580800);
}
