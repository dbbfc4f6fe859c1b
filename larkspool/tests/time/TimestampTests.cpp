// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "larkspool/time/Timestamp.h"

using namespace larkspool;

TEST(Timestamp, AcceptedForms) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"2024-03-05T07:08:09Z", 1709622489},
        {"2024-03-05 07:08:09", 1709622489},
        {"2024-03-05T07:08:09", 1709622489},
        {"2024-03-05T07:08:09.000+00:00", 1709622489},
        {"2024-03-05T07:08:09.5Z", 1709622489.5},
        {"2024-03-05T09:08:09+02:00", 1709622489},
        {"2024-03-05T02:08:09-0500", 1709622489},
        {"2024-03-05T07:08:09.Z", 1709622489},
        {"2024-03-05T07:08:09z trailing", 1709622489},
        {"2023-02-30T00:00:00Z", 1677715200},  // equals 2023-03-02
        {"2024-03-05T07:08:60Z", 1709622540},  // second 60 adds a minute
        {"1970-01-01T00:00:00Z", 0},
    };
    for (const Case& c : cases) {
        auto parsed = parseTimestamp(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.value) << c.text;
    }
    EXPECT_EQ(*parseTimestamp("2023-03-02T00:00:00Z"), *parseTimestamp("2023-02-30T00:00:00Z"));
}

TEST(Timestamp, RefusedForms) {
    for (const char* text :
         {"2024-3-5T07:08:09Z", "2024-13-01T00:00:00Z", "2024-03-05T24:00:00Z",
          "2024-03-05T07:08:09X", "2024-03-05T07:08:09+2", "2024-03-05t07:08:09Z",
          "2024-03-00T00:00:00Z", "2024-03-05T07:60:00Z", "2024-03-05T07:08", "",
          "2024-03-01T10:00T00:00:00Z"}) {
        EXPECT_FALSE(parseTimestamp(text)) << text;
    }
}

TEST(Timestamp, CivilFields) {
    CivilTime t = civilFromSeconds(1709622489.9);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 7);
    EXPECT_EQ(t.minute, 8);
    EXPECT_EQ(t.second, 9);
    CivilTime leap = civilFromSeconds(951782400);
    EXPECT_EQ(leap.year, 2000);
    EXPECT_EQ(leap.month, 2);
    EXPECT_EQ(leap.day, 29);
    EXPECT_EQ(formatDate(0), "1970-01-01");
    EXPECT_EQ(formatDate(253402300799.0), "9999-12-31");
    // Absurd times from prompt histories neither hang nor overflow.
    EXPECT_EQ(civilFromSeconds(NAN).year, 1970);
    EXPECT_GT(civilFromSeconds(1e300).year, 9999);
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
}

TEST(Timestamp, FileTimes) {
    EXPECT_EQ(*secondsSinceEpoch(10, 500'000'000), 10.5);
    EXPECT_EQ(*secondsSinceEpoch(10, -500'000'000), 9.5);
    EXPECT_FALSE(secondsSinceEpoch(0, -1));
    EXPECT_FALSE(secondsSinceEpoch(1, 1'000'000'000));
    EXPECT_FALSE(secondsSinceEpoch(-5, 0));
}

TEST(Timestamp, TotalOrder) {
    EXPECT_TRUE(totalOrderLess(-0.0, 0.0));
    EXPECT_FALSE(totalOrderLess(0.0, -0.0));
    EXPECT_TRUE(totalOrderLess(1.0, INFINITY));
    EXPECT_TRUE(totalOrderLess(INFINITY, NAN));
    EXPECT_TRUE(totalOrderLess(-NAN, -INFINITY));
}
