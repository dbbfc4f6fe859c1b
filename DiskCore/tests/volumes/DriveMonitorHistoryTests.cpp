// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diskcore/foundation/Error.h"
#include "diskcore/volumes/DriveMonitorHistory.h"

using namespace diskcore;

namespace {

constexpr int64_t GB = 1'000'000'000;

// The default id, name and mount point make successive readings count as the same drive. With the
// default total of 1,000 GB, 1 % is 10 GB, which the percent cases below rely on.
DriveCapacity drive(int64_t freeBytes, int64_t totalBytes = 1000 * GB, std::string id = "U:/d") {
    return DriveCapacity{id, "Data", "/d", totalBytes, freeBytes};
}

// Either threshold is enough for an alert. With 1 GB and 50 %, a drop of 1 GB alerts although 50 %
// of the default drive would be 500 GB. Cases that probe one threshold therefore set the other out
// of reach.
DriveMonitorSettings on(int64_t bytes = GB, double percent = 1.0) {
    return DriveMonitorSettings{true, bytes, percent, {}};
}

Date at(double seconds) {
    return Date{seconds};
}

}  // namespace

// The level follows the ratio of free to total: below 0.05 is critical, below 0.15 is low, and the
// bounds themselves belong to the better level. A total of zero or less gives ratio 0 and
// critical, so nothing is divided by zero.
TEST(DrivePressure, LevelsAndRatios) {
    struct Case {
        int64_t total, free;
        DrivePressure level;
        double ratio;
    } cases[] = {
        {100, 4, DrivePressure::critical, 0.04},  {100, 5, DrivePressure::low, 0.05},
        {100, 14, DrivePressure::low, 0.14},      {100, 15, DrivePressure::normal, 0.15},
        {0, 0, DrivePressure::critical, 0.0},     {-5, 3, DrivePressure::critical, 0.0},
        {2000, 300, DrivePressure::normal, 0.15},
    };
    for (const Case& c : cases) {
        DriveCapacity d{"id", "n", "/", c.total, c.free};
        EXPECT_EQ(d.pressure(), c.level) << c.total << " " << c.free;
        EXPECT_DOUBLE_EQ(d.freeRatio(), c.ratio);
    }
    // Names are matched exactly, including case, and an unknown one gives no value instead of a
    // default.
    EXPECT_EQ(drivePressure("low"), DrivePressure::low);
    EXPECT_EQ(drivePressure("Low"), std::nullopt);
    EXPECT_EQ(DriveSpaceEvent::kindNamed("pressureChanged"),
              DriveSpaceEvent::Kind::pressureChanged);
    EXPECT_EQ(DriveSpaceEvent::kindNamed("dropped"), std::nullopt);
    // Only an id that begins with the marker is unverified. The same text later in the id, as part
    // of a mount path, does not count.
    EXPECT_FALSE(
        (DriveCapacity{"unverified:sdb1:/x", "", "/x", 1, 1}).monitoringIdentityVerified());
    EXPECT_TRUE((DriveCapacity{"U:/unverified:", "", "/x", 1, 1}).monitoringIdentityVerified());
}

// Each row: free bytes of successive readings of one 1,000 GB drive (after a
// first reading of `start`), and the events expected from each.
TEST(DriveMonitorHistory, DropAndLevelTable) {
    using K = DriveSpaceEvent::Kind;
    // An empty event list is an expectation too: that reading must stay quiet.
    struct Step {
        int64_t free;
        std::vector<std::pair<K, int64_t>> events;  // kind, droppedBytes
    };
    // The rows share one drive size, so thresholds can be worked out by hand. A NaN percent acts
    // as 1 %, which is 10 GB here: 9 GB down is quiet, 10 GB down alerts. Level changes are
    // reported in both directions: 149 GB is low, and the return to 150 GB, exactly 15 %, is
    // normal again.
    struct Case {
        const char* name;
        DriveMonitorSettings settings;
        int64_t start;
        std::vector<Step> steps;
    } cases[] = {
        {"exactly the byte threshold", on(GB, 50), 500 * GB, {{499 * GB, {{K::spaceDropped, GB}}}}},
        {"one byte short", on(GB, 50), 500 * GB, {{499 * GB + 1, {}}}},
        {"three small drops accumulate",
         on(GB, 1.0),
         500 * GB,
         {{500 * GB - 400'000'000, {}},
          {500 * GB - 800'000'000, {}},
          {500 * GB - 1'200'000'000, {{K::spaceDropped, 1'200'000'000}}},
          // The alert moved the baseline: a further 0.4 GB is quiet.
          {500 * GB - 1'600'000'000, {}}}},
        {"zero byte threshold acts as one",
         on(0, 50),
         500 * GB,
         {{500 * GB - 1, {{K::spaceDropped, 1}}}}},
        {"negative byte threshold acts as one",
         on(-7, 50),
         500 * GB,
         {{500 * GB - 1, {{K::spaceDropped, 1}}}}},
        // 0.001 % acts as 0.01 %: 0.1 GB of 1,000 GB.
        {"tiny percent floor",
         on(1000 * GB, 0.001),
         500 * GB,
         {{500 * GB - 99'999'999, {}}, {500 * GB - 100'000'000, {{K::spaceDropped, 100'000'000}}}}},
        {"nan percent acts as one",
         on(1000 * GB, std::nan("")),
         500 * GB,
         {{500 * GB - 9 * GB, {}}, {490 * GB, {{K::spaceDropped, 10 * GB}}}}},
        {"infinite percent acts as one",
         on(1000 * GB, std::numeric_limits<double>::infinity()),
         500 * GB,
         {{490 * GB, {{K::spaceDropped, 10 * GB}}}}},
        // Crossing into low by a drop above the threshold: only the drop.
        {"drop into low", on(GB, 50), 151 * GB, {{140 * GB, {{K::spaceDropped, 11 * GB}}}}},
        {"low and back without a threshold",
         on(100 * GB, 50),
         151 * GB,
         {{149 * GB, {{K::pressureChanged, 2 * GB}}}, {150 * GB, {{K::pressureChanged, GB}}}}},
        // A one-byte rise moves the baseline up: the later drop counts from it.
        {"rise moves the baseline",
         on(GB, 50),
         500 * GB,
         {{500 * GB - 600'000'000, {}},
          {500 * GB + 1, {}},
          {499 * GB + 1, {{K::spaceDropped, GB}}}}},
        {"monitoring off never alerts",
         DriveMonitorSettings{false, 1, 0.01, {}},
         500 * GB,
         {{100 * GB, {}}, {10 * GB, {}}}},
        {"excluded never alerts",
         DriveMonitorSettings{true, 1, 0.01, {"U:/d"}},
         500 * GB,
         {{100 * GB, {}}, {10 * GB, {}}}},
    };
    // Each case gets a new history. Its first reading has nothing to compare with, so it only sets
    // the baseline and must give no event.
    for (const Case& c : cases) {
        DriveMonitorHistory history;
        EXPECT_TRUE(history.ingest({drive(c.start)}, at(0), c.settings).empty()) << c.name;
        double t = 0;
        for (const Step& step : c.steps) {
            t += 60;
            std::vector<DriveSpaceEvent> events =
                history.ingest({drive(step.free)}, at(t), c.settings);
            // This must stop the test on a mismatch, because the loop below indexes the expected
            // events by the position of the actual ones.
            ASSERT_EQ(events.size(), step.events.size()) << c.name << " at " << step.free;
            for (std::size_t i = 0; i < events.size(); ++i) {
                EXPECT_EQ(events[i].kind, step.events[i].first) << c.name;
                EXPECT_EQ(events[i].droppedBytes, step.events[i].second) << c.name;
                EXPECT_EQ(events[i].freeBytes, step.free);
                // The level belongs to the reading that raised the event, not to the baseline it
                // is compared with.
                EXPECT_EQ(events[i].pressure, drive(step.free).pressure());
                EXPECT_EQ(events[i].timestamp, at(t));
                EXPECT_EQ(events[i].driveID, "U:/d");
                EXPECT_EQ(events[i].driveName, "Data");
            }
        }
        // The baseline is kept even when monitoring is off or the drive is excluded, so those rows
        // end with one as well.
        EXPECT_EQ(history.baselines.size(), 1u) << c.name;
    }
}

TEST(DriveMonitorHistory, DisabledDrivesFollowTheReadingAndRecordNothing) {
    DriveMonitorHistory history;
    // The id prefix keeps this drive from being monitored even when the settings are on, as the
    // third reading shows.
    const DriveCapacity unverified{"unverified:sdc1:/raw", "raw", "/raw", 100, 90};
    const DriveMonitorSettings off{false, 1, 1, {}};
    history.ingest({drive(500 * GB), unverified}, at(0), off);
    history.ingest({drive(100 * GB), unverified}, at(1), off);
    EXPECT_TRUE(history.points.empty());
    // The monitored drive reads 100 GB again, so only the fall from 500 GB seen while monitoring
    // was off could cause an event. The unverified one falls from 90 to 1 and must still be
    // silent.
    const auto events = history.ingest(
        {drive(100 * GB), {"unverified:sdc1:/raw", "raw", "/raw", 100, 1}}, at(2), on());
    EXPECT_TRUE(events.empty());
    // The single point is the verified drive at time 2. Readings taken while monitoring was off
    // and readings of unverified drives leave no point.
    EXPECT_TRUE(history.points.size() == 1 && history.points[0].driveID == "U:/d");
    // Turning monitoring on started from the current value.
    EXPECT_EQ(history.baselines.at("U:/d").freeBytes, 100 * GB);
    // The baseline of an unverified drive follows each reading although nothing is reported for
    // it.
    EXPECT_EQ(history.baselines.at("unverified:sdc1:/raw").freeBytes, 1);
}

TEST(DriveMonitorHistory, ReadingsAreCleanedAndBaselinesFollowTheReading) {
    DriveMonitorHistory history;
    // The second drive is here only so that its absence from the next reading can be seen.
    history.ingest({drive(500 * GB), drive(400 * GB, 1000 * GB, "V:/e")}, at(0), on());
    // An invalid capacity does not hide a later valid one of the same id;
    // the second valid one is ignored entirely.
    const std::vector<DriveCapacity> reading{drive(2000 * GB), drive(100 * GB), drive(50 * GB)};
    std::vector<DriveSpaceEvent> events = history.ingest(reading, at(1), on());
    // There is one event, for the fall from 500 to 100 GB. Had the duplicate been taken in, the
    // free bytes below would be 50 GB.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].freeBytes, 100 * GB);
    EXPECT_EQ(history.latest, std::vector<DriveCapacity>{drive(100 * GB)});
    // A drive missing from a reading loses its baseline, so when it returns it starts afresh
    // instead of being compared with an old value.
    EXPECT_EQ(history.baselines.count("V:/e"), 0u);
    // Two points come from the first reading and one from the second, since invalid and duplicate
    // entries record none.
    EXPECT_EQ(history.points.size(), 3u);

    // A resized drive starts a new baseline without an event.
    EXPECT_TRUE(history.ingest({drive(10 * GB, 900 * GB)}, at(2), on()).empty());
    EXPECT_EQ(history.baselines.at("U:/d").totalBytes, 900 * GB);

    // An empty reading empties latest and baselines and records nothing.
    EXPECT_TRUE(history.ingest({{"", "", "/", 1, 1}}, at(3), on()).empty());
    EXPECT_TRUE(history.latest.empty());
    EXPECT_TRUE(history.baselines.empty());
    // The fourth point comes from the resized drive: it raised no event but was still recorded.
    EXPECT_EQ(history.points.size(), 4u);
}

TEST(DriveMonitorHistory, ResetBaselinesSilencesOneIngest) {
    DriveMonitorHistory history;
    history.ingest({drive(500 * GB)}, at(0), on());
    history.resetBaselines();
    EXPECT_TRUE(history.latest.empty() && history.baselines.empty());
    // The fall from 500 to 100 GB goes unreported because the reset left nothing to compare with.
    // This reading sets the new baseline, and the next fall of 90 GB is reported against it.
    EXPECT_TRUE(history.ingest({drive(100 * GB)}, at(1), on()).empty());
    EXPECT_EQ(history.ingest({drive(10 * GB)}, at(2), on()).size(), 1u);
}

TEST(DriveMonitorHistory, CapsKeepTheNewest) {
    DriveMonitorHistory history;
    // Two drives, 721 readings each: 1,442 points, the two oldest go.
    const DriveMonitorSettings settings = on(1, 50);
    int64_t free = 900 * GB;
    // The loop includes 720, so it makes 721 readings.
    for (int i = 0; i <= 720; ++i) {
        history.ingest({drive(free), drive(free, 1000 * GB, "V:/e")}, at(i), settings);
        free -= 1;
    }
    EXPECT_EQ(history.points.size(), DriveMonitorHistory::pointLimit);
    // The two points removed are those of both drives at time 0, so the oldest one left has time
    // 1.
    EXPECT_EQ(history.points.front().timestamp, at(1));
    // Every reading after the first dropped one byte on both drives.
    EXPECT_EQ(history.events.size(), DriveMonitorHistory::eventLimit);
    // The loop raises 720 times 2, or 1,440 events. The newest must survive the cut, so the list
    // ends with the last reading.
    EXPECT_EQ(history.events.back().timestamp, at(720));
    // Only one drive is in this reading, so one event comes back. It must also be stored at the
    // end of the full list, with an older one making room.
    const std::vector<DriveSpaceEvent> last = history.ingest({drive(1)}, at(721), settings);
    EXPECT_EQ(last.size(), 1u);
    EXPECT_EQ(history.events.back(), last.back());
}

TEST(DriveMonitorHistory, FileRoundTripAndLayout) {
    DriveMonitorHistory history;
    // Both times are exact in binary, so they are written and read back without rounding.
    history.ingest({drive(500 * GB)}, at(0.25), on());
    history.ingest({drive(100 * GB)}, at(1.5), on());
    ASSERT_EQ(history.events.size(), 1u);
    // Event ids differ from run to run, so a fixed one is set to make the whole text comparable.
    // It is given in lower case and must be written in upper case.
    history.events[0].id = *Uuid::parse("6f1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const std::string text = history.encoded();
    // The whole text is compared, which pins the order of the keys, the escaped slashes and whole
    // byte counts without a fraction. The level is low because 100 of 1,000 GB is 0.1.
    EXPECT_EQ(
        text,
        "{\"events\":[{\"id\":\"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"timestamp\":1.5,"
        "\"driveID\":\"U:\\/d\",\"driveName\":\"Data\",\"kind\":\"spaceDropped\","
        "\"freeBytes\":100000000000,\"droppedBytes\":400000000000,\"pressure\":\"low\"}],"
        "\"points\":[{\"timestamp\":0.25,\"driveID\":\"U:\\/d\",\"freeBytes\":500000000000},"
        "{\"timestamp\":1.5,\"driveID\":\"U:\\/d\",\"freeBytes\":100000000000}],"
        "\"latest\":[{\"id\":\"U:\\/d\",\"name\":\"Data\",\"mountPoint\":\"\\/d\","
        "\"totalBytes\":1000000000000,\"freeBytes\":100000000000}],"
        "\"baselines\":{\"U:\\/d\":{\"id\":\"U:\\/d\",\"name\":\"Data\",\"mountPoint\":\"\\/d\","
        "\"totalBytes\":1000000000000,\"freeBytes\":100000000000}}}");
    // Decoding alone restores the baselines too. It is boundPersistedData that empties them.
    EXPECT_EQ(DriveMonitorHistory::decoded(text), history);
}

TEST(DriveMonitorHistory, UnreadableFiles) {
    // Keys may come in another order and an unknown key is ignored, so this text must load.
    const std::string good =
        R"({"points":[],"latest":[],"extra":1,"baselines":{},"events":[{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","timestamp":1,"driveID":"a","driveName":"b","kind":"pressureChanged","freeBytes":1,"droppedBytes":0,"pressure":"low"}]})";
    EXPECT_EQ(DriveMonitorHistory::decoded(good).events.size(), 1u);
    // Each text breaks one rule: a missing key, an unknown event kind, text for a time, a
    // fractional byte count, a list for the baselines, a list at the top, and text cut off early.
    // One bad entry makes the whole file unreadable instead of being skipped.
    const char* bad[] = {
        R"({"events":[],"points":[],"latest":[]})",
        R"({"events":[{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","timestamp":1,"driveID":"a","driveName":"b","kind":"dropped","freeBytes":1,"droppedBytes":0,"pressure":"low"}],"points":[],"latest":[],"baselines":{}})",
        R"({"events":[],"points":[{"timestamp":"x","driveID":"a","freeBytes":1}],"latest":[],"baselines":{}})",
        R"({"events":[],"points":[],"latest":[{"id":"a","name":"b","mountPoint":"/","totalBytes":1.5,"freeBytes":1}],"baselines":{}})",
        R"({"events":[],"points":[],"latest":[],"baselines":[]})",
        R"([1])",
        "{",
    };
    for (const char* text : bad) {
        try {
            DriveMonitorHistory::decoded(text);
            // This is reached only when decoding accepted the text. An exception of another type
            // is not caught here and fails the test as well.
            ADD_FAILURE() << text;
        } catch (const EngineError& error) {
            EXPECT_EQ(error.domain(), "DriveMonitorHistory") << text;
        }
    }
}

TEST(DriveMonitorHistory, BoundingAfterLoad) {
    DriveMonitorHistory history;
    // Times count up from 0, so the first one kept tells how many were cut: 300 less 256 is 44.
    for (int i = 0; i < 300; ++i) {
        history.events.push_back({Uuid::random(), at(i), "a", "a",
                                  DriveSpaceEvent::Kind::spaceDropped, 1, 1, DrivePressure::low});
    }
    // Free bytes carry the index: 2,000 less 1,440 leaves 560 as the first point kept.
    for (int i = 0; i < 2000; ++i) {
        history.points.push_back({at(i), "a", i});
    }
    // The relative mount point makes this entry invalid. It stands first, so finding id0 at the
    // front later shows that it was removed.
    history.latest.push_back({"bad", "", "relative", 1, 1});
    // There are more drives than the limit of 64. Here the first ones are kept, id0 to id63, while
    // events and points keep their last ones.
    for (int i = 0; i < 70; ++i) {
        history.latest.push_back(drive(1, 10, "id" + std::to_string(i)));
    }
    history.latest.push_back(drive(2, 10, "id0"));
    // This entry is valid, so an empty map at the end shows that baselines are discarded on
    // purpose and not for being bad.
    history.baselines["id0"] = drive(1, 10, "id0");
    DriveMonitorHistory loaded = DriveMonitorHistory::decoded(history.encoded());
    loaded.boundPersistedData();
    EXPECT_EQ(loaded.events.size(), 256u);
    EXPECT_EQ(loaded.events.front().timestamp, at(44));
    EXPECT_EQ(loaded.points.size(), 1440u);
    EXPECT_EQ(loaded.points.front().freeBytes, 560);
    ASSERT_EQ(loaded.latest.size(), 64u);
    EXPECT_EQ(loaded.latest.front().id, "id0");
    EXPECT_EQ(loaded.latest.back().id, "id63");
    EXPECT_TRUE(loaded.baselines.empty());
}
