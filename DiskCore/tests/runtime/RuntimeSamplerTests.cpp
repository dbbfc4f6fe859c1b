// SPDX-License-Identifier: MIT
// The sampler's rate bookkeeping on a made-up machine, and the rate rules.
#include <gtest/gtest.h>

#include <cmath>

#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "diskcore/monitoring/RuntimeSampler.h"
#include "runtime/FakeRuntimeProbe.h"

using namespace diskcore;

namespace {

// Checks how a sampler turns running counters into rates by comparing each reading with the one
// before, for processes, the whole machine and its disks. Most tests drive a fake probe: they set
// its counters, move its clock by a known number of seconds, and sample again. The sampler keeps
// its baselines from one call to the next, so the order of the steps matters and every expected
// figure depends on the step before it. The bare rate functions are then checked at their limits,
// and a last test runs the real probe on stored files. This helper keeps an absent figure as an
// empty entry, so "no figure" and "no process" stay apart.
std::map<int32_t, std::optional<double>> cpuByPID(const RuntimeSnapshot& snapshot) {
    std::map<int32_t, std::optional<double>> result;
    for (const auto& process : snapshot.processes) {
        result[process.id.pid] = process.cpuPercent;
    }
    return result;
}

}  // namespace

TEST(RuntimeSampler, CPUNeedsTwoReadingsOfOneIdentityInTheWindow) {
    test::FakeRuntimeProbe probe;
    // Listed out of order on purpose, so that the check for ascending pids further down means
    // something.
    probe.pids = {30, 10, 20};
    probe.put(10, 1000, 0);
    probe.put(20, 2000, 0);
    probe.put(30, 3000, std::nullopt);  // CPU time unreadable
    probe.ticks = HostTicks{100, 1000};
    RuntimeSampler sampler(probe);

    RuntimeSnapshot first = sampler.sample();
    // One reading gives no difference, so no percentage can exist yet; the same goes for the
    // processes and for disk I/O.
    EXPECT_FALSE(first.cpuPercent);
    EXPECT_EQ(cpuByPID(first), (std::map<int32_t, std::optional<double>>{
                                   {10, std::nullopt}, {20, std::nullopt}, {30, std::nullopt}}));
    EXPECT_EQ(first.diskIO, StorageDashboardMetrics::IORates::waiting());
    EXPECT_EQ(first.gpuUnavailableReason, "Per-process GPU and VRAM counters are unavailable in this view.");
    EXPECT_EQ(first.processIOUnavailableReason,
              "Per-process disk I/O of other users' processes needs administrator rights. The rates shown here are "
              "aggregate physical-driver I/O.");

    // Listed in the system's order, returned by pid.
    std::vector<int32_t> order;
    for (const auto& process : first.processes) {
        order.push_back(process.id.pid);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{10, 20, 30}));

    struct Step {
        const char* what;
        double seconds;
        std::optional<double> pid10;
    };
    // pid 10 uses half a core throughout.
    const std::vector<Step> steps = {
        {"2 s later", 2, 50.0},
        {"0.05 s later: too soon", 0.05, std::nullopt},
        {"then 2 s: measured again", 2, 50.0},
        {"after a 31 s pause", 31, std::nullopt},
        {"and the next one", 1, 50.0},
        {"29.5 s later", 29.5, 50.0},
    };
    uint64_t cpu = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        probe.advance(step.seconds);
        // The counter is a running total in nanoseconds, so half a core adds 0.5e9 a second. After
        // 2 s that is 1e9 of 2e9, or 50%.
        cpu += static_cast<uint64_t>(std::llround(step.seconds * 0.5e9));
        probe.processes[10].cpu = cpu;
        const auto snapshot = sampler.sample();
        const auto figures = cpuByPID(snapshot);
        // Checked with an assertion that stops the test, because the figure is dereferenced right
        // after it.
        ASSERT_EQ(figures.at(10).has_value(), step.pid10.has_value());
        if (step.pid10) {
            EXPECT_NEAR(*figures.at(10), *step.pid10, 1e-9);
            // Pid 20 uses no time at all; a measured zero is a figure and must not turn into
            // "unknown".
            EXPECT_EQ(figures.at(20), 0.0);
        }
        EXPECT_FALSE(figures.at(30));
    }
}

TEST(RuntimeSampler, NewIdentityLowerCounterUnreadableAndReset) {
    test::FakeRuntimeProbe probe;
    probe.pids = {5, 6, 7};
    probe.put(5, 500, 1'000'000'000);
    probe.put(6, 600, 1'000'000'000);
    probe.put(7, 700, 0);
    RuntimeSampler sampler(probe);
    // This call is made only to store the baselines; its result is not needed.
    sampler.sample();

    probe.advance(2);
    probe.put(5, 501, 2'000'000'000);  // pid reused by a later process
    probe.put(6, 600, 500'000'000);    // counter went back
    probe.processes.erase(7);          // exited while being read
    // Pid 7 is still listed although its record is gone, as when a process exits between the
    // listing and the read. It is counted as inaccessible and left out of the list.
    probe.pids = {5, 6, 7};
    RuntimeSnapshot second = sampler.sample();
    EXPECT_EQ(second.inaccessibleProcessCount, 1);
    ASSERT_EQ(second.processes.size(), 2u);
    // Pids 5 and 6 both have an earlier reading, but one belongs to a different start time and the
    // other is higher than the current one. Neither may produce a difference.
    EXPECT_FALSE(second.processes[0].cpuPercent);
    EXPECT_FALSE(second.processes[1].cpuPercent);

    // The new identity has its baseline now; a reset forgets it again.
    probe.advance(2);
    probe.processes[5].cpu = 3'000'000'000;
    // From 2e9 to 3e9 in 2 s is 50%. The baseline is the reading that gave no figure last time.
    EXPECT_EQ(sampler.sample().processes[0].cpuPercent, 50.0);
    sampler.reset();
    probe.advance(2);
    // The counter has not moved, so a kept baseline would give 0%; an absent figure shows that
    // reset dropped it.
    EXPECT_FALSE(sampler.sample().processes[0].cpuPercent);
}

// A process's storage rates follow the CPU figure's rule: two readings of
// one identity, not going back, 0.1 to 30 s apart. A refused reading is
// marked and carries no figures.
TEST(RuntimeSampler, ProcessStorageRatesNeedTwoReadingsOfOneIdentityInTheWindow) {
    test::FakeRuntimeProbe probe;
    probe.pids = {10, 20};
    probe.put(10, 1000, 0);
    probe.put(20, 2000, 0);
    probe.processes[10].diskIO = RuntimeProcessDiskIO{1'000'000, 0};
    probe.processes[20].diskIORefused = true;  // another user's
    RuntimeSampler sampler(probe);

    const RuntimeSnapshot first = sampler.sample();
    ASSERT_EQ(first.processes.size(), 2u);
    ASSERT_TRUE(first.processes[0].diskIO);
    // The totals are passed on from the first reading; it is the rates that have to wait for a
    // second one.
    EXPECT_EQ(*first.processes[0].diskIO, (RuntimeProcessDiskIO{1'000'000, 0}));
    EXPECT_FALSE(first.processes[0].diskIONeedsAdministrator);
    EXPECT_FALSE(first.processes[1].diskIO);
    EXPECT_TRUE(first.processes[1].diskIONeedsAdministrator);

    struct Step {
        const char* what;
        double seconds;
        std::optional<RuntimeProcessDiskIO> reading;  // of pid 10
        std::optional<double> readRate, writeRate;
        // Every step keeps this start time unless it says otherwise, so only the last one changes
        // the identity.
        uint64_t started = 1000;
    };
    // First step: 2,000,000 bytes read in 2 s is 1,000,000 a second. The reading that came too
    // soon still becomes the baseline: the next step counts from 3,100,000 and gives 100,000. Read
    // and write are judged apart, so a read counter that went back leaves the write rate of
    // 100,000 intact. An unreadable step drops the baseline, so the step after it has no rate
    // although the last good reading is only 2 s old.
    const std::vector<Step> steps = {
        {"2 s later", 2, RuntimeProcessDiskIO{3'000'000, 500'000}, 1'000'000.0, 250'000.0},
        {"0.05 s later: too soon", 0.05, RuntimeProcessDiskIO{3'100'000, 500'000}, std::nullopt, std::nullopt},
        {"then 1 s: measured again", 1, RuntimeProcessDiskIO{3'200'000, 600'000}, 100'000.0, 100'000.0},
        {"idle", 1, RuntimeProcessDiskIO{3'200'000, 600'000}, 0.0, 0.0},
        {"the read counter went back", 1, RuntimeProcessDiskIO{100, 700'000}, std::nullopt, 100'000.0},
        {"unreadable for once", 1, std::nullopt, std::nullopt, std::nullopt},
        {"readable again: a new baseline", 1, RuntimeProcessDiskIO{200, 800'000}, std::nullopt, std::nullopt},
        {"after a 31 s pause", 31, RuntimeProcessDiskIO{300, 900'000}, std::nullopt, std::nullopt},
        {"the pid reused by a later process", 1, RuntimeProcessDiskIO{400, 1'000'000}, std::nullopt, std::nullopt,
         1001},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        probe.advance(step.seconds);
        probe.processes[10].identity.started = step.started;
        probe.processes[10].diskIO = step.reading;
        const RuntimeSnapshot snapshot = sampler.sample();
        // Processes come back by pid, so index 0 is pid 10 and index 1 is the refused pid 20.
        const RuntimeProcess& process = snapshot.processes[0];
        ASSERT_EQ(process.diskIO.has_value(), step.reading.has_value());
        EXPECT_FALSE(process.diskIONeedsAdministrator);
        if (process.diskIO) {
            EXPECT_EQ(process.diskIO->readBytes, step.reading->readBytes);
            EXPECT_EQ(process.diskIO->writtenBytes, step.reading->writtenBytes);
            EXPECT_EQ(process.diskIO->readRate, step.readRate);
            EXPECT_EQ(process.diskIO->writeRate, step.writeRate);
        }
        // The refusal has to survive every step, and must not be confused with the plain missing
        // reading that pid 10 has once.
        EXPECT_FALSE(snapshot.processes[1].diskIO);
        EXPECT_TRUE(snapshot.processes[1].diskIONeedsAdministrator);
    }
}

TEST(RuntimeSampler, HostCPUAndItsBaseline) {
    test::FakeRuntimeProbe probe;
    probe.ticks = HostTicks{1000, 10000};
    RuntimeSampler sampler(probe);
    EXPECT_FALSE(sampler.sample().cpuPercent);
    probe.ticks = HostTicks{1300, 11200};
    // Busy ticks rose by 300 and all ticks by 1200, which is 25%. The clock is not moved in this
    // test: the figure comes from the ticks alone.
    EXPECT_EQ(sampler.sample().cpuPercent, 25.0);
    probe.ticks.reset();  // a failed reading clears the baseline
    EXPECT_FALSE(sampler.sample().cpuPercent);
    probe.ticks = HostTicks{1400, 11400};
    // Against the reading before the failure this would be 100 of 200, or 50%. It has to stay
    // absent, because a failed reading leaves nothing to compare with.
    EXPECT_FALSE(sampler.sample().cpuPercent);
    probe.ticks = HostTicks{1500, 11600};
    EXPECT_EQ(sampler.sample().cpuPercent, 50.0);
    sampler.reset();
    probe.ticks = HostTicks{1600, 11800};
    // The same step of 100 in 200 gave 50% just above; after a reset it only sets a new baseline.
    EXPECT_FALSE(sampler.sample().cpuPercent);
}

TEST(RuntimeSampler, DiskRatesAgainstThePreviousSample) {
    test::FakeRuntimeProbe probe;
    probe.io.bootTime = Date{1000};
    probe.io.drivers = {{1 << 16, 0, 0}};
    probe.io.uptime = probe.clock;
    RuntimeSampler sampler(probe);
    sampler.sample();
    probe.advance(2);
    // The first number stays the same, so both readings describe one driver. The other two rise by
    // 4096 and 8192 in 2 s, giving 2048 and 4096 bytes a second.
    probe.io.drivers = {{1 << 16, 4096, 8192}};
    const auto rates = sampler.sample().diskIO;
    EXPECT_EQ(rates.read.bytesPerSecond(), 2048.0);
    EXPECT_EQ(rates.write.bytesPerSecond(), 4096.0);
    sampler.reset();
    EXPECT_EQ(sampler.sample().diskIO.read.reason(), StorageDashboardMetrics::IOUnavailable::waitingForSample);
}

TEST(RuntimeRates, Rules) {
    struct CPUCase {
        std::optional<uint64_t> previous, current;
        double elapsed;
        bool same;
        std::optional<double> percent;
    };
    // CPU time is in nanoseconds and elapsed time in seconds. The lower limit of 0.1 s is
    // included: 1e8 ns in 0.1 s is 100%. A NaN for the elapsed time must be refused too, and it
    // fails every ordinary comparison, so a check written as "too small or too large" would let it
    // through.
    const std::vector<CPUCase> cpuCases = {
        {0, 1'000'000'000, 2, true, 50.0},
        {0, 1'000'000'000, 2, false, std::nullopt},
        {std::nullopt, 5, 2, true, std::nullopt},
        {5, std::nullopt, 2, true, std::nullopt},
        {6, 5, 2, true, std::nullopt},
        {0, 100'000'000, 0.1, true, 100.0},
        {0, 1, 0.09, true, std::nullopt},
        {0, 1, 30.01, true, std::nullopt},
        {0, 1, NAN, true, std::nullopt},
        {0, 3'000'000'000, 1, true, 300.0},  // over one core
    };
    for (const auto& c : cpuCases) {
        EXPECT_EQ(RuntimeRates::cpu(c.previous, c.current, c.elapsed, c.same), c.percent);
    }
    // Storage counters under the same window, in bytes a second.
    EXPECT_EQ(RuntimeRates::bytes(0, 4096, 2, true), 2048.0);
    EXPECT_EQ(RuntimeRates::bytes(0, 1, 0.1, true), 10.0);
    // Exactly 30 s still counts, and the largest possible difference must not overflow on its way
    // to a double.
    EXPECT_EQ(RuntimeRates::bytes(0, UINT64_MAX, 30, true), static_cast<double>(UINT64_MAX) / 30);
    EXPECT_FALSE(RuntimeRates::bytes(0, 4096, 2, false));
    EXPECT_FALSE(RuntimeRates::bytes(4097, 4096, 2, true));
    EXPECT_FALSE(RuntimeRates::bytes(std::nullopt, 4096, 2, true));
    EXPECT_FALSE(RuntimeRates::bytes(0, 4096, 0.09, true));
    EXPECT_FALSE(RuntimeRates::bytes(0, 4096, 30.01, true));
    EXPECT_FALSE(RuntimeRates::bytes(0, 4096, NAN, true));
    // Arguments are the earlier busy and total, then the current busy and total: 300 of 1200.
    EXPECT_EQ(RuntimeRates::hostCPU(100, 1000, 400, 2200), 25.0);
    EXPECT_FALSE(RuntimeRates::hostCPU(100, 1000, 400, 1000));  // total unchanged
    EXPECT_FALSE(RuntimeRates::hostCPU(std::nullopt, 1000, 400, 2000));
    EXPECT_FALSE(RuntimeRates::hostCPU(500, 1000, 400, 2000));  // busy went back
    EXPECT_FALSE(RuntimeRates::hostCPU(100, 1000, 1200, 1500));  // busy rose more than total

    using RuntimeCPUScales::processPercent;
    EXPECT_EQ(processPercent(RuntimeCPUScale::oneCore, 250, 8), 250.0);
    // 250% of one core spread over 8 cores is 31.25%; without a core count there is nothing to
    // divide by, so the next line expects no figure.
    EXPECT_EQ(processPercent(RuntimeCPUScale::wholeSystem, 250, 8), 31.25);
    EXPECT_FALSE(processPercent(RuntimeCPUScale::wholeSystem, 250, 0));
    // Bad input is refused under each scale, including the one that needs no division.
    for (auto scale : RuntimeCPUScales::allCases) {
        EXPECT_FALSE(processPercent(scale, -1, 8));
        EXPECT_FALSE(processPercent(scale, INFINITY, 8));
        EXPECT_FALSE(processPercent(scale, std::nullopt, 8));
        EXPECT_EQ(RuntimeCPUScales::fromRawValue(RuntimeCPUScales::rawValue(scale)), scale);
    }
    EXPECT_FALSE(RuntimeCPUScales::fromRawValue("one core"));
    EXPECT_EQ(RuntimeCPUScales::explanation(RuntimeCPUScale::oneCore),
              "100% CPU equals one logical core; a process can exceed 100%.");
}

// The whole road on the checked-in /proc and /sys trees.
TEST(RuntimeSampler, FixtureMachine) {
    const std::string fixtures = ZIZARER_RUNTIME_FIXTURES;
    // The probe takes its root folders as arguments, so this test reads stored files and not the
    // machine it runs on.
    const LinuxRuntimeProbe probe({fixtures + "/proc", fixtures + "/sys"});
    RuntimeSampler sampler(probe);
    const RuntimeSnapshot first = sampler.sample();
    std::vector<int32_t> pids;
    for (const auto& process : first.processes) {
        pids.push_back(process.id.pid);
    }
    EXPECT_EQ(pids, (std::vector<int32_t>{1, 2, 100, 200, 300, 400, 500, 600, 700, 900}));
    EXPECT_EQ(first.inaccessibleProcessCount, 1);  // the malformed stat line
    ASSERT_TRUE(first.memory);
    EXPECT_EQ(first.memory->physicalBytes, 16384000ull * 1024);
    EXPECT_FALSE(first.cpuPercent);
    // Stops here on a different count, because the first volume is read by index next.
    ASSERT_EQ(first.diskIO.volumes.size(), 9u);
    EXPECT_EQ(first.diskIO.volumes[0].bsdName, "dm-0");
    // A second reading of unchanged files: the same identities, no time
    // passed on the counters' clock for the tick rule (total unchanged).
    const RuntimeSnapshot second = sampler.sample();
    EXPECT_EQ(second.processes.size(), first.processes.size());
    EXPECT_FALSE(second.cpuPercent);
    EXPECT_EQ(second.diskIO.read.reason(), StorageDashboardMetrics::IOUnavailable::missingCounters);  // sda
}
