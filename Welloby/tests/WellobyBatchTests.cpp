// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "diskcore/foundation/Error.h"
#include "welloby/WellobyBatch.h"

namespace welloby {
namespace {

using nlohmann::json;

TEST(WellobyBatchFormat, KeysInOrderAndAbsentOptionalsLeftOut) {
    WellobyBatch batch;
    batch.public_key = "key";
    batch.batch_id = "b";
    batch.session_id = "s";
    batch.active = true;
    batch.events.push_back({"e1", 5, "scan.done", std::nullopt});
    batch.events.push_back({"e2", 6, "open", "main"});
    batch.logs.push_back(
        {"l1", 7, "1st", WellobyLogLevel::warn, {}, std::nullopt, "why", std::nullopt});
    const std::string body = encodeBatch(batch);
    EXPECT_EQ(
        body,
        R"({"schema_version":1,"public_key":"key","batch_id":"b","session_id":"s","active":true,)"
        R"("events":[{"event_id":"e1","timestamp":5,"name":"scan.done"},)"
        R"({"event_id":"e2","timestamp":6,"name":"open","screen":"main"}],)"
        R"("logs":[{"log_id":"l1","timestamp":7,"event":"1st","level":"warn","props":{},"description":"why"}]})");
    const WellobyBatch back = batchFromJson(json::parse(body));
    EXPECT_EQ(back.events.size(), 2u);
    EXPECT_FALSE(back.events[0].screen);
    EXPECT_EQ(back.events[1].screen, "main");
    EXPECT_EQ(back.logs[0].level, WellobyLogLevel::warn);
    EXPECT_EQ(back.logs[0].description, "why");
    EXPECT_FALSE(back.logs[0].title);
}

TEST(WellobyBatchFormat, NonFiniteNumbersRefuseToEncodeAndBadUtf8IsReplaced) {
    WellobyBatch batch;
    batch.logs.push_back(
        {"l", 1, "x", WellobyLogLevel::info, {{"n", WellobyScalar::number(NAN)}}, {}, {}, {}});
    EXPECT_THROW(encodeBatch(batch), diskcore::EngineError);
    batch.logs[0].props = {{"n", WellobyScalar::number(1.5)},
                           {"s", WellobyScalar::string("a\xff")}};
    const json back = json::parse(encodeBatch(batch));
    EXPECT_EQ(back["logs"][0]["props"]["n"], 1.5);
    EXPECT_EQ(back["logs"][0]["props"]["s"], "a\xEF\xBF\xBD");
}

TEST(WellobyBatchFormat, ReadersRefuseMissingKeysAndWrongTypes) {
    const json event = {
        {"event_id", "e"}, {"timestamp", 1}, {"name", "n"}, {"screen", nullptr}, {"extra", 3}};
    EXPECT_FALSE(eventFromJson(event).screen) << "null reads as absent; unknown keys are ignored";
    for (const char* key : {"event_id", "timestamp", "name"}) {
        json broken = event;
        broken.erase(key);
        EXPECT_THROW(eventFromJson(broken), diskcore::EngineError) << key;
    }
    json wrongType = event;
    wrongType["timestamp"] = "1";
    EXPECT_THROW(eventFromJson(wrongType), diskcore::EngineError);
}

TEST(WellobyScalarJson, ReadsEachKindAndRefusesContainers) {
    EXPECT_EQ(WellobyScalar::fromJson(json(true)), WellobyScalar::boolean(true));
    EXPECT_EQ(WellobyScalar::fromJson(json(1)), WellobyScalar::number(1));
    EXPECT_EQ(WellobyScalar::fromJson(json("1")), WellobyScalar::string("1"));
    EXPECT_TRUE(WellobyScalar::fromJson(json(nullptr)).isNull());
    EXPECT_THROW(WellobyScalar::fromJson(json::array()), diskcore::EngineError);
    EXPECT_THROW(WellobyScalar::fromJson(json::object()), diskcore::EngineError);
    EXPECT_NE(WellobyScalar::boolean(true), WellobyScalar::number(1));
    EXPECT_EQ(WellobyScalar::string("\xC3\xA9"), WellobyScalar::string("e\xCC\x81"))
        << "canonical equivalence";
    EXPECT_NE(WellobyScalar::number(NAN), WellobyScalar::number(NAN));
    EXPECT_EQ(WellobyScalar::number(2).toJson().dump(), "2.0");
}

TEST(WellobyLogLevels, RawValuesAreExact) {
    EXPECT_EQ(logLevelFromRawValue("warn"), WellobyLogLevel::warn);
    EXPECT_FALSE(logLevelFromRawValue("warning"));
    EXPECT_FALSE(logLevelFromRawValue("WARN"));
    for (auto level : {WellobyLogLevel::debug, WellobyLogLevel::info, WellobyLogLevel::warn,
                       WellobyLogLevel::error}) {
        EXPECT_EQ(logLevelFromRawValue(rawValue(level)), level);
    }
}

TEST(WellobyUuids, AreLowerCaseVersionFourAndDistinct) {
    const std::string a = randomUuidText();
    const std::string b = randomUuidText();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u}) {
        EXPECT_EQ(a[i], '-');
    }
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    EXPECT_EQ(a.find_first_of("ABCDEF"), std::string::npos);
}

}  // namespace
}  // namespace welloby
