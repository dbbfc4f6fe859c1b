// SPDX-License-Identifier: MIT
// The runtime model over fakes: settings, the list's search and orders,
// counted sampling, pause, the drive loop and its notices, the widget.
#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "RuntimeFakes.h"
#include "model/processes/RuntimeGroupList.h"

namespace zizarer::runtimetest {
namespace {

using diskcore::RuntimeProcessGrouping;

// Each case gets its own rig, and the value is stored before the model is made, so no case sees
// the settings of another.
TEST(RuntimeSettings, StoredValuesReadWithTheirDefaultsAndClamps) {
    struct Case {
        const char* key;
        nlohmann::json stored;
        std::function<nlohmann::json(const RuntimeModel&)> read;
        nlohmann::json expected;
    };
    const auto interval = [](const RuntimeModel& m) { return nlohmann::json(m.monitoringIntervalMinutes()); };
    const auto idle = [](const RuntimeModel& m) { return nlohmann::json(m.monitoringIdleMinutes()); };
    const auto pinned = [](const RuntimeModel& m) { return nlohmann::json(m.widgetPinned()); };
    const auto enabled = [](const RuntimeModel& m) { return nlohmann::json(m.monitoringEnabled()); };
    const auto gb = [](const RuntimeModel& m) { return nlohmann::json(m.alertThresholdGB()); };
    const auto excluded = [](const RuntimeModel& m) {
        // Copied into a vector so that it compares as a JSON array.
        return nlohmann::json(std::vector<std::string>(m.excludedDriveIDs().begin(), m.excludedDriveIDs().end()));
    };
    // Numbers outside the range move to its nearest end: 0 minutes reads as 1 and 500 as 60. A
    // value of the wrong kind gives the default instead: the text "15" reads as 1, and so does
    // 2.5, which is not rounded, while 15.0 is whole and reads as 15. One entry that is not text
    // empties the whole exclusion list, so {"a", 3} does not keep "a". The threshold of -3.5 comes
    // back as stored, since its bounds apply elsewhere.
    const std::vector<Case> cases = {
        {RuntimeModel::kIntervalKey, 0, interval, 1},
        {RuntimeModel::kIntervalKey, 500, interval, 60},
        {RuntimeModel::kIntervalKey, "15", interval, 1},
        {RuntimeModel::kIntervalKey, 15.0, interval, 15},
        {RuntimeModel::kIntervalKey, 2.5, interval, 1},
        {RuntimeModel::kIdleMinutesKey, 500, idle, 120},
        {RuntimeModel::kIdleMinutesKey, nullptr, idle, 10},
        {RuntimeModel::kPinnedKey, nullptr, pinned, true},
        {RuntimeModel::kPinnedKey, false, pinned, false},
        {RuntimeModel::kPinnedKey, "no", pinned, true},
        {RuntimeModel::kEnabledKey, nullptr, enabled, false},
        {RuntimeModel::kThresholdGBKey, "5", gb, 1.0},
        {RuntimeModel::kThresholdGBKey, -3.5, gb, -3.5},
        {RuntimeModel::kExcludedKey, nlohmann::json::array({"a", "b"}), excluded, nlohmann::json::array({"a", "b"})},
        {RuntimeModel::kExcludedKey, nlohmann::json::array({"a", 3}), excluded, nlohmann::json::array()},
        {RuntimeModel::kExcludedKey, "a", excluded, nlohmann::json::array()},
    };
    for (const Case& c : cases) {
        RuntimeRig rig;
        // Null stands for a key that was never stored, not for a stored null.
        if (!c.stored.is_null()) {
            rig.defaults->set(c.key, c.stored);
        }
        EXPECT_EQ(c.read(rig.make()), c.expected) << c.key << " stored as " << c.stored.dump();
    }
}

// The limits are applied when a setting is used, not when it is assigned: an interval of 0 is
// stored as 0 although it reads back as 1. Clamping in the setters would break the stored values
// checked here.
TEST(RuntimeSettings, AssignmentsAreStoredUnclampedAndTheThresholdIsBounded) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    m.setMonitoringIntervalMinutes(0);
    m.setMonitoringIdleMinutes(500);
    m.setWidgetPinned(false);
    EXPECT_EQ(rig.defaults->integerValue(RuntimeModel::kIntervalKey), 0);
    EXPECT_EQ(rig.defaults->integerValue(RuntimeModel::kIdleMinutesKey), 500);
    EXPECT_EQ(rig.defaults->boolValue(RuntimeModel::kPinnedKey), false);

    // Gigabytes are decimal, so 2.5 becomes 2'500'000'000 bytes. The result is held between 10 MB
    // and 10^15 bytes: 0.01 sits exactly on the lower bound, and 5'000'000 GB would be 5 × 10^15
    // and is cut to the upper one. NaN and infinity have no nearest bound in this rule and fall
    // back to 1 GB.
    const std::vector<std::pair<double, int64_t>> thresholds = {
        {0, 10'000'000},
        {-1, 10'000'000},
        {0.01, 10'000'000},
        {2.5, 2'500'000'000},
        {5'000'000, 1'000'000'000'000'000},
        {std::numeric_limits<double>::quiet_NaN(), 1'000'000'000},
        {std::numeric_limits<double>::infinity(), 1'000'000'000},
    };
    for (const auto& [gb, bytes] : thresholds) {
        m.setAlertThresholdGB(gb);
        EXPECT_EQ(m.driveSettings().thresholdBytes, bytes) << gb;
    }
}

// --- The list: search and orders -----------------------------------------

std::vector<int32_t> pids(const RuntimeModel::Groups& groups) {
    // Groups are compared by the PID of their representative, in list order, so a wrong order
    // fails as well as a wrong choice.
    std::vector<int32_t> out;
    for (const auto& group : groups) {
        out.push_back(group.representative.id.pid);
    }
    return out;
}

TEST(RuntimeGroupListTest, SearchKeepsWholeGroupsByNamePidOrPath) {
    // 4123 and 4200 are children of 4000 ("shell"); 77 stands alone.
    const std::vector<RuntimeProcess> processes = {
        process(4000, "shell", 1, 10, "/usr/bin/bash", 1),
        process(4123, "worker", 1, 10, "/opt/Tools/Helper", 4000),
        process(4200, "other", 1, 10, std::nullopt, 4000),
        process(77, "Editor", 1, 10, "/home/me/bin/edit", 1),
    };
    struct Case {
        std::string search;
        RuntimeProcessGrouping grouping;
        std::vector<int32_t> representatives;
        size_t firstGroupMembers;
    };
    // The search text is trimmed and ignores case, and blank text keeps every row. "12" finds 4123
    // inside its PID. Grouped by parent, that one match keeps the whole tree under 4000 with its 3
    // members, although neither 4000 nor 4200 matches.
    const std::vector<Case> cases = {
        {"   ", RuntimeProcessGrouping::individual, {77, 4000, 4123, 4200}, 1},
        {"12", RuntimeProcessGrouping::individual, {4123}, 1},
        {"12", RuntimeProcessGrouping::parentTree, {4000}, 3},
        {"tools/helper", RuntimeProcessGrouping::parentTree, {4000}, 3},
        {" EDITOR\n", RuntimeProcessGrouping::individual, {77}, 1},
        {"nothing", RuntimeProcessGrouping::individual, {}, 0},
    };
    for (const Case& c : cases) {
        const auto groups = RuntimeGroupList::make(processes, c.grouping, c.search, RuntimeSort::pid);
        EXPECT_EQ(pids(groups), c.representatives) << "'" << c.search << "'";
        // With no groups there is no first one to look at, so the member count of 0 in the last
        // case is not compared.
        if (!groups.empty()) {
            EXPECT_EQ(groups[0].members.size(), c.firstGroupMembers) << "'" << c.search << "'";
        }
    }
}

TEST(RuntimeGroupListTest, EachOrderIsTotalWithThePidBreakingTies) {
    // Each order has ties or gaps to settle here: 20 and 30 share 5 % CPU, 10 and 30 share 100
    // bytes, 30 and 40 differ in name by case alone, and 50 has no measurements.
    const std::vector<RuntimeProcess> processes = {
        process(50, "proc10", std::nullopt, std::nullopt),
        process(40, "proc2", 0.0, 0),
        process(30, "Proc2", 5.0, 100),
        process(20, "alpha", 5.0, std::nullopt),
        process(10, "beta", 80.0, 100),
    };
    struct Case {
        RuntimeSort sort;
        std::vector<int32_t> order;
    };
    const std::vector<Case> cases = {
        // Unmeasured CPU after 0 %; equal CPU by PID.
        {RuntimeSort::cpu, {10, 20, 30, 40, 50}},
        // Unmeasured memory after 0 bytes, and PID among the unmeasured.
        {RuntimeSort::memory, {10, 30, 40, 20, 50}},
        // Natural, case-insensitive: proc2 before proc10; equal names by PID.
        {RuntimeSort::name, {20, 10, 30, 40, 50}},
        {RuntimeSort::pid, {10, 20, 30, 40, 50}},
    };
    for (const Case& c : cases) {
        // The same rows in two input orders give one result.
        auto reversed = processes;
        // A comparison that left ties to the input order could pass for one input, but it would
        // give another result for the reversed one.
        std::reverse(reversed.begin(), reversed.end());
        for (const auto& input : {processes, reversed}) {
            EXPECT_EQ(pids(RuntimeGroupList::make(input, RuntimeProcessGrouping::individual, "", c.sort)), c.order)
                << RuntimeSorts::rawValue(c.sort);
        }
    }
}

TEST(RuntimeModelView, NoSampleMeansNoRowsNoSelectionAndNoWholeSystemFigure) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    EXPECT_TRUE(m.visibleGroups().empty());
    // This is the identity the fake sampler would deliver for pid 10, so the selection is empty
    // because no sample was taken and not because of a wrong identity.
    m.setSelectedID(diskcore::RuntimeProcessIdentity{10, 10'000'000});
    EXPECT_FALSE(m.selectedProcess());
    // The default scale passes the figure through. The whole-system scale needs the sample's core
    // count, so without a sample it has no answer instead of a guess.
    EXPECT_EQ(m.displayCPU(50.0), 50.0);
    m.setCPUScale(diskcore::RuntimeCPUScale::wholeSystem);
    EXPECT_FALSE(m.displayCPU(50.0));
}

TEST(RuntimeModelView, ASearchRebuildsTheRowsOfTheCurrentSample) {
    RuntimeRig rig;
    rig.sampler->setNext(snapshotOf({process(10, "ten", 1.0, 100), process(11, "eleven", 2.0, 50)}));
    RuntimeModel& m = rig.make();
    m.refresh();
    ASSERT_TRUE(waitUntil([&] { return m.visibleGroups().size() == 2; }));
    // The spy starts after the first rows have arrived, so the signal it waits for belongs to the
    // search.
    QSignalSpy groups(&m, &RuntimeModel::groupsChanged);
    // No new sample is requested; the rows are made again from the one already held.
    m.setSearch("elev");
    ASSERT_TRUE(waitUntil([&] { return groups.count() > 0; }));
    EXPECT_EQ(pids(m.visibleGroups()), std::vector<int32_t>{11});
    m.setSelectedID(diskcore::RuntimeProcessIdentity{11, 11'000'000});
    ASSERT_TRUE(m.selectedProcess());
    EXPECT_EQ(m.selectedProcess()->name, "eleven");
    // The PID is right but the second half of the identity is not, so nothing is selected.
    m.setSelectedID(diskcore::RuntimeProcessIdentity{11, 5});
    EXPECT_FALSE(m.selectedProcess()) << "a reused PID is another process";
}

TEST(RuntimeModelView, TheWorkerPicksTheHeatMapRowsByTheirPeakOnTheChosenScale) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    // Thirty processes; in the first sample pid 10 peaks, in the second it
    // idles while the others climb with their pid, and 45 arrives.
    std::vector<RuntimeProcess> first;
    std::vector<RuntimeProcess> second;
    for (int32_t pid = 10; pid < 40; ++pid) {
        // In the first sample pid 10 has 400 % and the others 1 %; in the second pid 10 has 0 %
        // and each other process its own PID as its percentage. Ranking by the latest sample alone
        // would put pid 10 near the end.
        first.push_back(process(pid, "p" + std::to_string(pid), pid == 10 ? 400.0 : 1.0, 100));
        second.push_back(process(pid, "p" + std::to_string(pid), pid == 10 ? 0.0 : static_cast<double>(pid), 100));
    }
    second.push_back(process(45, "late", std::nullopt, 100));
    rig.sampler->setNext(snapshotOf(first));
    m.refresh();
    // Waits for the frame and for the rows, because a stored frame does not yet mean that the rows
    // were rebuilt.
    ASSERT_TRUE(waitUntil([&] { return m.history().frames().size() == 1 && !m.heatRows().empty(); }));
    rig.sampler->setNext(snapshotOf(second));
    // Created between the two samples, so the rows of the first cannot end the wait for the
    // second.
    QSignalSpy groups(&m, &RuntimeModel::groupsChanged);
    m.refresh();
    ASSERT_TRUE(waitUntil([&] { return m.history().frames().size() == 2 && groups.count() > 0; }));

    ASSERT_EQ(m.heatRows().size(), RuntimeModel::kHeatRows) << "31 groups, 24 rows";
    std::vector<int32_t> order;
    for (const auto& row : m.heatRows()) {
        order.push_back(row.group.representative.id.pid);
    }
    // Pid 10 leads with its peak of 400 from the older frame. The other 23 places go to 39 down to
    // 17, which makes 24; 16 down to 11 and the unmeasured 45 do not fit.
    std::vector<int32_t> expected{10};
    for (int32_t pid = 39; pid > 16; --pid) {
        expected.push_back(pid);
    }
    EXPECT_EQ(order, expected) << "an older peak counts; the unmeasured newcomer is not among them";
    // Each row has one value for each frame, oldest first.
    EXPECT_EQ(m.heatRows()[0].cpu, (std::vector<std::optional<double>>{400.0, 0.0}));

    groups.clear();
    m.setCPUScale(diskcore::RuntimeCPUScale::wholeSystem);
    ASSERT_TRUE(waitUntil([&] { return groups.count() > 0; }));
    EXPECT_EQ(m.heatRows()[0].cpu, (std::vector<std::optional<double>>{50.0, 0.0})) << "400% of one core on 8 cores";

    groups.clear();
    m.setSearch("p1");
    ASSERT_TRUE(waitUntil([&] { return groups.count() > 0; }));
    // "p1" matches p10 to p19. Pids 11 to 16 were outside the 24 rows before, so the search must
    // be applied before the peak ranking cuts the list. Pid 10 still leads and 19 has the next
    // highest peak.
    ASSERT_EQ(m.heatRows().size(), 10u) << "only the rows the search keeps";
    EXPECT_EQ(m.heatRows()[1].group.representative.id.pid, 19);
}

TEST(RuntimeSampling, ARefreshAndALoopSampleInFlightTogetherBothReachTheHistory) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    // The hold is set before either sample is asked for, so neither can finish before the other
    // has started.
    rig.sampler->setHold(true);
    m.startConsumer("processes");
    m.refresh();
    // The count rises before the hold is checked, so 2 means that both samples are in flight
    // together.
    ASSERT_TRUE(waitUntil([&] { return rig.sampler->samples == 2; }));
    rig.sampler->setHold(false);
    ASSERT_TRUE(waitUntil([&] { return m.history().frames().size() == 2; }));
    // Rows built for the first frame alone would hold one value, so the length of the series shows
    // which history they were made from.
    EXPECT_TRUE(waitUntil([&] { return m.heatRows().size() == 1 && m.heatRows()[0].cpu.size() == 2; }))
        << "the rows are made over the history with both frames";
    // Leaves time for a frame that was added twice to show up as a third.
    spin(50);
    EXPECT_EQ(m.history().frames().size(), 2u);
}

// --- Counted sampling --------------------------------------------------------

TEST(RuntimeSampling, TwoConsumersShareOneLoopThatStopsWithTheLast) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    // The first consumer starts the loop and the second joins it; a loop for each would take a
    // second sample and leave two live wake-ups.
    m.startConsumer("processes");
    m.startConsumer("widget");
    ASSERT_TRUE(waitUntil([&] { return m.snapshot() != nullptr; }));
    // Gives an unwanted second loop time to sample before the counts are checked.
    spin(30);
    EXPECT_EQ(rig.sampler->samples, 1) << "one loop for two consumers";
    EXPECT_EQ(rig.sampler->resets, 1);
    ASSERT_EQ(rig.clock->live().size(), 1u);

    // A name that was never started must not lower the count, or the next stop would end the loop
    // while the widget still needs it.
    m.stopConsumer("nobody");
    m.stopConsumer("processes");
    EXPECT_EQ(rig.clock->live().size(), 1u) << "the widget still samples";
    ASSERT_TRUE(rig.clock->fire());
    ASSERT_TRUE(waitUntil([&] { return rig.sampler->samples == 2; }));
    spin(30);

    m.stopConsumer("widget");
    // Checked without processing events: the wake-up is cancelled within stopConsumer() itself.
    EXPECT_TRUE(rig.clock->live().empty());
    EXPECT_FALSE(m.isSampling());
    spin(50);
    EXPECT_EQ(rig.sampler->samples, 2);
    EXPECT_EQ(m.history().frames().size(), 2u) << "the last sample and history stay";
}

TEST(RuntimeSampling, ASampleThatLandsAfterTheLastConsumerLeftIsDropped) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    // Without the hold the sample could land before the consumer leaves, and the late arrival
    // would not be tested.
    rig.sampler->setHold(true);
    m.startConsumer("processes");
    ASSERT_TRUE(waitUntil([&] { return rig.sampler->samples == 1; }));
    // The sample is already running and cannot be called back, so its result has to be refused
    // when it arrives.
    m.stopConsumer("processes");
    rig.sampler->setHold(false);
    // A dropped sample gives no signal to wait for, so the test allows a fixed time in which it
    // could wrongly appear.
    spin(100);
    EXPECT_EQ(m.snapshot(), nullptr);
    EXPECT_TRUE(m.history().frames().empty());
    EXPECT_TRUE(rig.clock->live().empty());
}

TEST(RuntimeSampling, TheLoopWaitsTheClampedInterval) {
    // The pause stays between 1 and 10 seconds: 0.5 is raised to 1 and 30 is lowered to 10. NaN
    // cannot be ordered against the bounds and gives 10.
    const std::vector<std::pair<double, double>> cases = {
        {0.5, 1}, {30, 10}, {5, 5}, {2, 2}, {std::numeric_limits<double>::quiet_NaN(), 10}};
    for (const auto& [interval, pause] : cases) {
        RuntimeRig rig;
        RuntimeModel& m = rig.make();
        m.setInterval(interval);
        m.startConsumer("processes");
        // The wake-up is requested by the running loop, not necessarily inside startConsumer(), so
        // the test waits until there is exactly one.
        ASSERT_TRUE(waitUntil([&] { return rig.clock->live().size() == 1; }));
        EXPECT_EQ(rig.clock->live()[0]->seconds, pause) << interval;
    }
}

TEST(RuntimeSampling, PauseSkipsSamplesAndResumeStartsAFreshHistory) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    m.startConsumer("processes");
    ASSERT_TRUE(waitUntil([&] { return m.history().frames().size() == 1; }));
    // Resuming clears the history, so a redundant assignment that ran the same steps would lose
    // the frame.
    m.setPaused(false);
    EXPECT_EQ(m.history().frames().size(), 1u) << "assigning the same value does nothing";

    m.setPaused(true);
    ASSERT_TRUE(waitUntil([&] { return rig.clock->live().size() == 1; }));
    ASSERT_TRUE(rig.clock->fire());
    // The loop keeps turning while paused: the fired wake-up takes no sample but asks for the next
    // one. That is why resuming needs no new start.
    ASSERT_TRUE(waitUntil([&] { return rig.clock->live().size() == 1; }));
    EXPECT_EQ(rig.sampler->samples, 1) << "paused: no sample";

    // The history is emptied at once, but the next sample waits for the wake-up that is already
    // pending.
    m.setPaused(false);
    EXPECT_TRUE(m.history().frames().empty());
    ASSERT_TRUE(rig.clock->fire());
    ASSERT_TRUE(waitUntil([&] { return m.history().frames().size() == 1; }));
    // One reset belongs to the start of the loop and one to the first sample after the pause.
    EXPECT_EQ(rig.sampler->resets, 2) << "the sample after resuming starts without old counters";
}

TEST(RuntimeSampling, TheWidgetsDrivesAreReadEveryTenSecondsOfUptime) {
    RuntimeRig rig;
    rig.setDrives({drive("u1", 1000, 500)});
    RuntimeModel& m = rig.make();
    // The model's first poll has already used the reader, so later reads are counted from here.
    const int afterStart = *rig.driveReads;
    // Pausing stops the process samples but not the drive reads, which keeps the two apart in the
    // counts.
    m.setPaused(true);
    // The fake uptime then goes from 100 to 105 to 110. The first read happens at 100, when the
    // widget starts, so the second is due at the second wake-up.
    m.setInterval(5);
    QSignalSpy published(&m, &RuntimeModel::drivesChanged);
    m.startConsumer("widget");
    // Waits for the published result and not just for the read, so the first read is finished
    // before time moves on.
    ASSERT_TRUE(waitUntil([&] { return published.count() == 1; }));
    EXPECT_EQ(*rig.driveReads, afterStart + 1);
    for (int step = 0; step < 2; ++step) {  // 5 s, then 10 s since the read
        ASSERT_TRUE(waitUntil([&] { return rig.clock->live().size() == 1; }));
        ASSERT_TRUE(rig.clock->fire());
    }
    ASSERT_TRUE(waitUntil([&] { return *rig.driveReads == afterStart + 2; }));
    EXPECT_EQ(rig.sampler->samples, 0);
}

// --- Drive monitoring ------------------------------------------------------

TEST(RuntimeDrives, AtStartWithMonitoringOffOnePollFillsTheListsAndWritesNothing) {
    RuntimeRig rig;
    // Set before the model is made, because the first poll runs inside make().
    rig.setDrives({drive("u1", 1000, 500), drive("u2", 1000, 100)});
    RuntimeModel& m = rig.make();
    ASSERT_TRUE(waitUntil([&] { return m.widgetDrives().size() == 2; }));
    EXPECT_EQ(*rig.driveReads, 1);
    EXPECT_EQ(m.driveHistory().latest.size(), 2u);
    EXPECT_TRUE(m.driveHistory().events.empty());
    EXPECT_TRUE(rig.clock->live().empty()) << "the loop ends after its first poll";
    // The poll fills the lists in memory; with monitoring off it must not create the event file.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.storePath())));
}

TEST(RuntimeDrives, MonitoringPollsAtOnceThenEveryClampedInterval) {
    // Minutes are held between 1 and 60 before they become seconds: 0 gives 60 s, 15 gives 900 s
    // and 90 gives 3600 s.
    const std::vector<std::pair<int, double>> cases = {{0, 60}, {1, 60}, {15, 900}, {90, 3600}};
    for (const auto& [minutes, seconds] : cases) {
        RuntimeRig rig;
        rig.setDrives({drive("u1", 1000, 500)});
        RuntimeModel& m = rig.make();
        m.setMonitoringEnabled(true);
        m.setMonitoringIntervalMinutes(minutes);
        ASSERT_TRUE(waitUntil([&] { return rig.clock->live().size() == 1; }));
        EXPECT_EQ(rig.clock->live()[0]->seconds, seconds) << minutes;
        // Taken after the loop has settled into its wait, so the polls caused by changing the
        // settings are not counted.
        const int reads = *rig.driveReads;
        ASSERT_TRUE(rig.clock->fire());
        ASSERT_TRUE(waitUntil([&] { return *rig.driveReads == reads + 1; }));
        m.setMonitoringEnabled(false);
        // Switching off adds one last poll without a wake-up being fired: one read from the
        // wake-up and one from the switch make two.
        ASSERT_TRUE(waitUntil([&] { return *rig.driveReads == reads + 2; }));
        spin(30);
        EXPECT_TRUE(rig.clock->live().empty()) << "off: one poll, then the loop ends";
    }
}

TEST(RuntimeDrives, TheIdleConditionSkipsAPollUntilTheOwnerWasAwayLongEnough) {
    struct Case {
        std::optional<double> idleSeconds;
        bool available;
        bool polls;
    };
    // The limit is the default of 10 minutes and is inclusive: 540 s is too short and 600 s is
    // enough. An unknown or infinite idle time does not count as being away, and where the reading
    // is unavailable even 3600 s is ignored.
    const std::vector<Case> cases = {
        {9 * 60.0, true, false},
        {10 * 60.0, true, true},
        {std::nullopt, true, false},
        {std::numeric_limits<double>::infinity(), true, false},
        {3600.0, false, false},
    };
    for (const Case& c : cases) {
        RuntimeRig rig;
        rig.setDrives({drive("u1", 1000, 500)});
        // Both switches are stored before the model is made, so it starts with monitoring and the
        // idle condition already on.
        rig.defaults->set(RuntimeModel::kEnabledKey, true);
        rig.defaults->set(RuntimeModel::kRequireIdleKey, true);
        rig.idle->seconds = c.idleSeconds;
        rig.idle->available = c.available;
        RuntimeModel& m = rig.make();
        EXPECT_EQ(m.idleTimeAvailable(), c.available);
        ASSERT_TRUE(waitUntil([&] { return rig.clock->live().size() == 1; }));
        const int reads = *rig.driveReads;
        ASSERT_TRUE(rig.clock->fire());
        // A skipped poll leaves nothing to wait for, so the same fixed time is allowed in every
        // case before the reads are compared.
        spin(50);
        EXPECT_EQ(*rig.driveReads, reads + (c.polls ? 1 : 0)) << c.idleSeconds.value_or(-1);
        ASSERT_TRUE(waitUntil([&] { return rig.clock->live().size() == 1; }));
        // The interval is its default of 1 minute. A skipped poll is not tried again sooner, even
        // at 9 idle minutes of the 10 needed.
        EXPECT_EQ(rig.clock->live()[0]->seconds, 60) << "the next chance one full interval later";
    }
}

TEST(RuntimeDrives, EventsPostNoticesInOrderButNotBackToNormalOrWithMonitoringOff) {
    const int64_t GB = 1'000'000'000;
    const int64_t MB = 1'000'000;
    RuntimeRig rig;
    rig.defaults->set(RuntimeModel::kEnabledKey, true);
    rig.defaults->set(RuntimeModel::kAlertsKey, true);
    // The first reading is the base for later comparisons. Media starts at 15.5 % free, just above
    // the 15 % limit, so a small loss is enough to cross it.
    rig.setDrives({drive("u1", 100 * GB, 20 * GB, "Data"), drive("u2", 100 * GB, 15'500 * MB, "Media")});
    RuntimeModel& m = rig.make();
    ASSERT_TRUE(waitUntil([&] { return m.widgetDrives().size() == 2; }));
    QSignalSpy drives(&m, &RuntimeModel::drivesChanged);
    const auto poll = [&](std::vector<diskcore::DriveCapacity> reading) {
        rig.setDrives(std::move(reading));
        // Cleared before the refresh, so a signal from an earlier poll cannot end this wait.
        drives.clear();
        m.refreshDrives();
        return waitUntil([&] { return drives.count() > 0; });
    };

    // Data loses 3 GB; Media slips under 15 % free by less than a threshold.
    ASSERT_TRUE(poll({drive("u1", 100 * GB, 17 * GB, "Data"), drive("u2", 100 * GB, 14'900 * MB, "Media")}));
    const auto& events = m.driveHistory().events;
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(rig.notices->posted.size(), 2u);
    // Each notice carries the identifier of its event, which ties the two lists together one by
    // one and proves the order.
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(rig.notices->posted[i].identifier, events[i].id.text());
    }
    // Data went from 20 to 17 GB, a drop of 3 GB against the default threshold of 1 GB, so its
    // text names the drop. Media lost 600 MB, which is under the threshold, so its text speaks of
    // low space instead.
    EXPECT_EQ(rig.notices->posted[0].title, "Data: 17 GB free");
    EXPECT_EQ(rig.notices->posted[0].body, "Available space dropped by 3 GB. Review drive activity in Zizarer.");
    EXPECT_EQ(rig.notices->posted[1].title, "Media: 14.9 GB free");
    EXPECT_EQ(rig.notices->posted[1].body, "Free space is now low. Review your storage before choosing cleanup.");

    // Back to normal: an event, no notice.
    ASSERT_TRUE(poll({drive("u1", 100 * GB, 17 * GB, "Data"), drive("u2", 100 * GB, 16 * GB, "Media")}));
    // Data is unchanged and adds no event; Media rises to 16 % free and adds the third.
    ASSERT_EQ(m.driveHistory().events.size(), 3u);
    EXPECT_EQ(m.driveHistory().events.back().pressure, diskcore::DrivePressure::normal);
    EXPECT_EQ(rig.notices->posted.size(), 2u);

    // Monitoring off: the page's poll posts nothing.
    m.setMonitoringEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return drives.count() > 0; }));
    ASSERT_TRUE(poll({drive("u1", 100 * GB, 1 * GB, "Data"), drive("u2", 100 * GB, 16 * GB, "Media")}));
    // Data fell from 17 GB to 1 GB, which would call for a notice with monitoring on, yet the
    // count stays at the 2 from the first poll.
    EXPECT_EQ(rig.notices->posted.size(), 2u);
}

TEST(RuntimeDrives, SwitchingAlertsOnWaitsForTheServicesAnswer) {
    struct Case {
        std::optional<bool> answer;
        bool enabled;
        std::optional<std::string> error;
        std::optional<std::string> note;  // beside the switch
    };
    // Three outcomes are kept apart: consent switches alerts on, a refusal leaves them off with a
    // note beside the switch, and an empty answer also sets the error, because no decision was
    // given.
    const std::vector<Case> cases = {
        {true, true, std::nullopt, std::nullopt},
        {false, false, std::nullopt, std::string(RuntimeModel::kNoticesRefused)},
        {std::nullopt, false, std::string(RuntimeModel::kNoticesFailed), std::string(RuntimeModel::kNoNoticeService)},
    };
    for (const Case& c : cases) {
        RuntimeRig rig;
        RuntimeModel& m = rig.make();
        m.requestAlerts(true);
        EXPECT_FALSE(m.alertsEnabled()) << "unchanged until the answer";
        // Checked first because calling an empty std::function throws.
        ASSERT_TRUE(rig.notices->pendingPermission);
        rig.notices->pendingPermission(c.answer);
        EXPECT_EQ(m.alertsEnabled(), c.enabled);
        EXPECT_EQ(m.error(), c.error);
        EXPECT_EQ(m.alertsNote(), c.note);
        // The key may not have been stored at all, which counts as off.
        EXPECT_EQ(rig.defaults->boolValue(RuntimeModel::kAlertsKey).value_or(false), c.enabled);
        // Switching off takes effect without asking the service, and it also clears the note left
        // by an earlier answer.
        m.requestAlerts(false);
        EXPECT_EQ(m.alertsNote(), std::nullopt) << "the owner's own choice needs no reason";
    }
}

// --- Ending and the widget -------------------------------------------------

TEST(RuntimeModelActions, EndingSendsOnceAndRefreshesWithoutAConsumer) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    const RuntimeProcess target = process(10, "ten", 1.0, 100, "/home/me/ten");
    m.terminate(target, false);
    m.terminate(target, true);
    // Checked before any events run: the signal is sent within terminate(), and the two calls give
    // one entry each, in order and with their own force flag.
    EXPECT_EQ(rig.sent, (std::vector<std::pair<int32_t, bool>>{{10, false}, {10, true}}));
    // No consumer was started, so this sample comes from the refresh that follows an ending. It is
    // a single one and leaves the loop stopped.
    ASSERT_TRUE(waitUntil([&] { return m.snapshot() != nullptr; }));
    EXPECT_FALSE(m.isSampling());
}

TEST(RuntimeModelActions, TheWidgetIsMadeOnceAndFollowsThePin) {
    RuntimeRig rig;
    RuntimeModel& m = rig.make();
    // The pin is on by default, so it is switched off first to make the later assignment a real
    // change. No widget exists yet, so this change is not recorded by one.
    m.setWidgetPinned(false);
    m.showWidget();
    m.showWidget();
    ASSERT_NE(rig.widget, nullptr);
    EXPECT_EQ(rig.widgetsMade, 1);
    // The second call reuses the widget and shows it again instead of making another.
    EXPECT_EQ(rig.widget->shown, 2);
    EXPECT_TRUE(m.hasConsumer("widget"));
    m.setWidgetPinned(true);
    // Repeats the current value; the widget must not be told again, so its list keeps a single
    // entry.
    m.setWidgetPinned(true);
    EXPECT_EQ(rig.widget->levels, std::vector<bool>{true});
}

}  // namespace
}  // namespace zizarer::runtimetest
