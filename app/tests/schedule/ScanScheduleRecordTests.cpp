// SPDX-License-Identifier: MIT
// The stored form of the recurring-scan record.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Json.h"
#include "model/schedule/ScanScheduleRecord.h"

namespace zizarer {
namespace {

// The device is 2^64 - 1, the largest unsigned 64-bit value, which neither a signed 64-bit integer
// nor a double can hold exactly.
constexpr const char* kFolder =
    R"({"path":"/home/me","bookmark":"L2hvbWUvbWU=","device":18446744073709551615,"inode":42,"allowProtectedFolder":true})";

// Decoding is all or nothing: one missing required key, wrong type or unlisted interval rejects
// the whole record, while absent optional keys, nulls and unknown keys are accepted.
TEST(ScanScheduleRecord, DecodeTable) {
    struct Case {
        const char* name;
        std::string json;
        bool valid;
    };
    const std::string folder = kFolder;
    // Order matters, because the checks after the loop pick the minimal case by index 0 and the
    // full one by index 9.
    const Case cases[] = {
        {"minimal", R"({"enabled":false,"interval":60})", true},
        {"interval 30", R"({"enabled":true,"interval":30,"folder":)" + folder + "}", false},
        {"no enabled", R"({"interval":5})", false},
        {"enabled as text", R"({"enabled":"yes","interval":5})", false},
        {"folder without allowProtectedFolder",
         R"({"enabled":false,"interval":5,"folder":{"path":"/a","bookmark":"","device":1,"inode":2}})", false},
        {"bad base64", R"({"enabled":false,"interval":5,"folder":{"path":"/a","bookmark":"%%%","device":1,"inode":2,"allowProtectedFolder":false}})", false},
        {"negative device", R"({"enabled":false,"interval":5,"folder":{"path":"/a","bookmark":"","device":-1,"inode":2,"allowProtectedFolder":false}})", false},
        {"nulls and unknown keys", R"({"enabled":false,"interval":15,"nextRun":null,"extra":[1]})", true},
        {"not json", "enabled", false},
        {"full", R"({"enabled":true,"interval":5,"folder":)" + folder +
                     R"(,"nextRun":0,"lastRun":-5.5,"lastResult":"x","pendingStartedAt":3,"requireIdle":true,"idleMinutes":500})",
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanScheduleRecord::decode(c.json).has_value(), c.valid) << c.name;
    }
    auto full = ScanScheduleRecord::decode(cases[9].json);
    ASSERT_TRUE(full && full->folder);
    EXPECT_EQ(full->folder->device, UINT64_MAX) << "the full 64-bit st_dev";
    EXPECT_EQ(full->folder->bookmark, "/home/me");
    EXPECT_EQ(full->nextRun->secondsSinceReferenceDate, 0.0) << "2001, not 1970";
    // Decoding keeps 500 as stored. The limit of 120 minutes is applied later, when the scheduler
    // compares the idle time.
    EXPECT_EQ(full->idleMinutes, 500);
    auto minimal = ScanScheduleRecord::decode(cases[0].json);
    EXPECT_FALSE(minimal->requireIdle);
    EXPECT_FALSE(minimal->idleMinutes);
    // A stored number far beyond any integer is read without overflow.
    auto huge = ScanScheduleRecord::decode(R"({"enabled":false,"interval":5,"idleMinutes":1e300})");
    ASSERT_TRUE(huge && huge->idleMinutes);
    // The exact result is left open: anything from 120 up leads to the same two-hour threshold.
    EXPECT_GE(*huge->idleMinutes, 120);
}

TEST(ScanScheduleRecord, RoundTripAndInitialForm) {
    // Optional fields without a value are left out of the JSON rather than written as null.
    EXPECT_EQ(ScanScheduleRecord{}.encode(), R"({"enabled":false,"interval":60})");
    ScanScheduleRecord record;
    record.enabled = true;
    record.interval = ScanScheduleInterval::fifteenMinutes;
    // The bookmark holds a byte that is not valid UTF-8 and a zero byte, so it survives only as
    // base64. The explicit length is needed because construction from a bare literal would stop at
    // the zero byte. The device number needs more than 32 bits.
    record.folder = ScanScheduleFolder{"/srv/d\xc3\xa9j\xc3\xa0", std::string("/srv/raw\xff\x00name", 13), (1ull << 40) + 7, 99, false};
    // A fraction this long comes back equal only if the number is written with enough digits.
    record.nextRun = diskcore::Date{123.456789012345};
    record.lastResult = "Completed · 1 entries · 0 skipped";
    record.requireIdle = false;
    record.idleMinutes = 30;
    auto back = ScanScheduleRecord::decode(record.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
}

TEST(ScanScheduleRecord, LoadsFromTheDefaultsWithinItsSizeLimit) {
    test::TempFolder temp;
    diskcore::DefaultsStore defaults(temp.path() + "/defaults.json");
    EXPECT_EQ(ScanScheduleRecord::load(defaults), ScanScheduleRecord{});
    // Padded with spaces to an exact length: 65,536 bytes is read, 65,537 not.
    for (auto [length, read] : {std::pair{size_t{65'536}, true}, std::pair{size_t{65'537}, false}}) {
        std::string json = R"({"enabled":false,"interval":5})";
        // Trailing spaces are valid JSON, so length alone decides. The text is 30 bytes, so 65,506
        // spaces reach the limit exactly.
        json += std::string(length - json.size(), ' ');
        defaults.set(ScanScheduleRecord::kKey, json);
        // An oversized value falls back to the initial record, whose interval is 60, so finding
        // five minutes proves the text was read.
        EXPECT_EQ(ScanScheduleRecord::load(defaults).interval == ScanScheduleInterval::fiveMinutes, read) << length;
    }
    ScanScheduleRecord record;
    record.interval = ScanScheduleInterval::fiveMinutes;
    EXPECT_TRUE(record.save(defaults));
    EXPECT_EQ(ScanScheduleRecord::load(defaults), record);
    EXPECT_EQ(ScanScheduleIntervals::title(ScanScheduleInterval::fifteenMinutes), "Every 15 minutes");
    EXPECT_EQ(ScanScheduleIntervals::title(ScanScheduleInterval::hourly), "Every hour");
    // 30 is not an offered interval and gives an empty result instead of the nearest choice.
    EXPECT_FALSE(ScanScheduleIntervals::fromRaw(30));
}

}  // namespace
}  // namespace zizarer
