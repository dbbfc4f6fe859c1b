// SPDX-License-Identifier: MIT
// The rate rules of two block-counter samples, as tables of sample pairs.
#include <gtest/gtest.h>

#include "diskcore/monitoring/StorageIOSampling.h"

using namespace diskcore;
using namespace diskcore::StorageDashboardMetrics;

namespace {

using U = IOUnavailable;
// Feeds pairs of counter samples to ioRates and volumeRates and compares each result with a table
// row. The helpers below build samples that share kBoot as their boot time, so a pair differs only
// in what the test changes on purpose. The describe function turns a rate into text, either its
// number or its refusal, so one string column can hold both outcomes. The aggregate and the
// volumes are checked apart, because one can be refused while the other is still measured.
constexpr Date kBoot{700000000.0};

// The boot time is fixed to kBoot here, so a case about boot identity has to alter bootTime on the
// finished sample.
IOSample sampleAt(double uptime, std::vector<DriverCounter> drivers, std::vector<VolumeCounter> volumes = {}) {
    return IOSample{uptime, kBoot, std::move(drivers), std::move(volumes)};
}

// An empty optional stands for a counter that could not be read. It is not the same as 0, which is
// a valid reading and can yield a rate of 0.
DriverCounter driver(uint64_t id, std::optional<uint64_t> read, std::optional<uint64_t> written) {
    return DriverCounter{id, read, written};
}

VolumeCounter volume(std::string name, uint64_t id, std::optional<uint64_t> read,
                     std::optional<uint64_t> written) {
    return VolumeCounter{std::move(name), id, read, written};
}

// A rate without a value must carry a reason, since the reason is dereferenced unchecked. The
// std::to_string call prints a double with six decimals, hence expectations such as "1500.000000".
std::string describe(const Rate& rate) {
    if (auto value = rate.bytesPerSecond()) {
        return std::to_string(*value);
    }
    return std::string(rawValue(*rate.reason()));
}

}  // namespace

TEST(StorageIORates, AggregateDriverRulesInOrder) {
    // Both counters of the second driver are 0, so rows built on this sample also show that zero
    // counters are accepted.
    const IOSample base = sampleAt(10, {driver(1 << 16, 1000, 500), driver(2 << 16, 0, 0)});
    struct Case {
        const char* what;
        std::optional<IOSample> previous;
        IOSample current;
        std::string read;
        std::string write;
        // Empty when the pair is refused as a whole. Once the drivers are matched, the interval
        // stays at 2.0 even if both directions are then refused over their counters.
        std::optional<double> interval;
    };
    // The uptime moves on to 12, so the interval rule passes and the missing boot time is what
    // decides.
    IOSample noBoot = sampleAt(12, base.drivers);
    noBoot.bootTime.reset();
    IOSample movedBoot = sampleAt(12, base.drivers);
    // A quarter of a second is enough to count as another boot; the comparison has no tolerance of
    // that size.
    movedBoot.bootTime = kBoot.addingSeconds(0.25);
    // Rows follow the order of the rules: previous sample, interval, presence of boot time and
    // drivers, identity, then counters. The summed row lists its drivers in reverse the second
    // time, so they are matched by id: reads grow by 2000 + 1000 over 2 s, giving 1500, and writes
    // by 4000, giving 2000. In the "first failing driver" row the drop from 900 to 800 comes
    // before the missing counter and names the reason, while writes still give (20 + 40) / 2 = 30.
    const std::vector<Case> cases = {
        {"no previous sample", std::nullopt, base, "Waiting for two samples", "Waiting for two samples", {}},
        {"same sample twice", base, base, "Sample interval unavailable", "Sample interval unavailable", {}},
        {"uptime went back", base, sampleAt(9, base.drivers), "Sample interval unavailable",
         "Sample interval unavailable", {}},
        {"missing boot time", base, noBoot, "Driver counters unavailable", "Driver counters unavailable", {}},
        {"no drivers", base, sampleAt(12, {}), "Driver counters unavailable", "Driver counters unavailable", {}},
        {"boot moved by a fraction", base, movedBoot, "Driver or boot identity changed",
         "Driver or boot identity changed", {}},
        {"a disk attached",
         base,
         sampleAt(12, {driver(1 << 16, 1000, 500), driver(2 << 16, 0, 0), driver(3 << 16, 0, 0)}),
         "Driver or boot identity changed",
         "Driver or boot identity changed",
         {}},
        {"duplicate id",
         sampleAt(10, {driver(1 << 16, 0, 0), driver(1 << 16, 0, 0)}),
         sampleAt(12, {driver(1 << 16, 0, 0), driver(1 << 16, 0, 0)}),
         "Driver or boot identity changed",
         "Driver or boot identity changed",
         {}},
        {"id 0", sampleAt(10, {driver(0, 0, 0)}), sampleAt(12, {driver(0, 5, 5)}),
         "Driver or boot identity changed", "Driver or boot identity changed", {}},
        {"two drivers summed over 2 s",
         sampleAt(10, {driver(1 << 16, 1000, 0), driver(2 << 16, 0, 0)}),
         sampleAt(12, {driver(2 << 16, 1000, 0), driver(1 << 16, 3000, 4000)}),
         "1500.000000",
         "2000.000000",
         2.0},
        {"a driver without counters",
         base,
         sampleAt(12, {driver(1 << 16, std::nullopt, std::nullopt), driver(2 << 16, 0, 0)}),
         "Driver counters unavailable",
         "Driver counters unavailable",
         2.0},
        {"the first failing driver decides, each direction on its own",
         sampleAt(10, {driver(1 << 16, 900, 10), driver(2 << 16, 100, 10)}),
         sampleAt(12, {driver(1 << 16, 800, 30), driver(2 << 16, std::nullopt, 50)}),
         "Driver counters reset",
         "30.000000",
         2.0},
        {"missing previous counter before a reset",
         sampleAt(10, {driver(1 << 16, std::nullopt, 0), driver(2 << 16, 100, 0)}),
         sampleAt(12, {driver(1 << 16, 5, 0), driver(2 << 16, 50, 0)}),
         "Driver counters unavailable",
         "0.000000",
         2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IORates rates = ioRates(c.previous, c.current);
        EXPECT_EQ(describe(rates.read), c.read);
        EXPECT_EQ(describe(rates.write), c.write);
        EXPECT_EQ(rates.interval, c.interval);
        // The attribution is expected on refused rows too, so a caller can show it whatever the
        // outcome.
        EXPECT_EQ(rates.attribution, "Aggregate observed physical-driver I/O");
    }
}

TEST(StorageIORates, VolumesAreProvenOneByOne) {
    // A volume is measured only if its name and id pair up between the samples. The name "twin"
    // occurs twice here, so the later single "twin" is refused although id 77 matches, and "loop0"
    // is refused because its id changes.
    const IOSample previous = sampleAt(10, {driver(1 << 16, 0, 0)},
                                       {volume("vda1", 65537, 1000, 0), volume("vda2", 65538, 0, 0),
                                        volume("loop0", 5 << 16, 0, 0), volume("twin", 77, 0, 0),
                                        volume("twin", 78, 0, 0), volume("gone", 99, 0, 0),
                                        volume("sdb1", 200, 500, 500)});
    // A disk attached: the aggregate is refused, proven volumes still measure.
    const IOSample current = sampleAt(12, {driver(1 << 16, 0, 0), driver(3 << 16, 0, 0)},
                                      {volume("vda1", 65537, 3000, 1000), volume("vda2", 65538, std::nullopt, 8),
                                       volume("loop0", 6 << 16, 10, 10), volume("twin", 77, 0, 0),
                                       volume("new", 100, 0, 0), volume("", 101, 0, 0), volume("zero", 0, 0, 0),
                                       volume("sdb1", 200, 100, 900)});
    // The volume rows come back in the order of the current sample, and "gone", which is only in
    // the previous one, gets no row.
    const IORates rates = ioRates(previous, current);
    EXPECT_EQ(describe(rates.read), "Driver or boot identity changed");
    struct Expected {
        std::string name, read, write;
        // Empty for a volume whose identity is not proven, but kept at 2.0 when only a counter is
        // missing or has gone back.
        std::optional<double> interval;
    };
    // For vda1, (3000 - 1000) / 2 = 1000 and 1000 / 2 = 500. For sdb1 the read counter falls from
    // 500 to 100 and is refused, while its writes still give 400 / 2 = 200.
    const std::vector<Expected> expected = {
        {"vda1", "1000.000000", "500.000000", 2.0},
        {"vda2", "Driver counters unavailable", "4.000000", 2.0},
        {"loop0", "Driver or boot identity changed", "Driver or boot identity changed", {}},  // remounted
        {"twin", "Driver or boot identity changed", "Driver or boot identity changed", {}},   // name twice before
        {"new", "Driver or boot identity changed", "Driver or boot identity changed", {}},
        {"", "Driver or boot identity changed", "Driver or boot identity changed", {}},
        {"zero", "Driver or boot identity changed", "Driver or boot identity changed", {}},
        {"sdb1", "Driver counters reset", "200.000000", 2.0},
    };
    // The loop indexes both lists by position, so a difference in length has to stop the test
    // first.
    ASSERT_EQ(rates.volumes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rates.volumes[i].bsdName, expected[i].name);
        EXPECT_EQ(describe(rates.volumes[i].read), expected[i].read);
        EXPECT_EQ(describe(rates.volumes[i].write), expected[i].write);
        EXPECT_EQ(rates.volumes[i].interval, expected[i].interval);
    }
}

TEST(StorageIORates, VolumesShareTheSampleLevelRefusals) {
    // The driver list is empty, yet the cases below still reach their own reasons, so volume rates
    // do not depend on drivers.
    const IOSample previous = sampleAt(10, {}, {volume("vda1", 65537, 0, 0)});
    IOSample noBoot = sampleAt(12, {}, {volume("vda1", 65537, 10, 10)});
    noBoot.bootTime.reset();
    IOSample moved = noBoot;
    // Half a second backwards; the aggregate table covers a forward move.
    moved.bootTime = kBoot.addingSeconds(-0.5);
    struct Case {
        std::optional<IOSample> previous;
        IOSample current;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {std::nullopt, previous, "Waiting for two samples"},
        {previous, previous, "Sample interval unavailable"},
        {previous, noBoot, "Driver counters unavailable"},
        {previous, moved, "Driver or boot identity changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto volumes = volumeRates(c.previous, c.current);
        // A refused pair still lists the volume with its reason instead of returning nothing.
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_EQ(describe(volumes[0].read), c.reason);
        EXPECT_EQ(describe(volumes[0].write), c.reason);
        EXPECT_FALSE(volumes[0].interval);
    }
    // No drivers at all: the aggregate is refused, the volume still measured.
    const IORates rates = ioRates(previous, sampleAt(12, {}, {volume("vda1", 65537, 10, 10)}));
    EXPECT_EQ(describe(rates.read), "Driver counters unavailable");
    EXPECT_EQ(describe(rates.volumes.at(0).read), "5.000000");
}

TEST(StorageIORates, ReasonsWaitingAndInodes) {
    // Casting 0 to 4 reaches the five reasons, and each text must lead back to the reason it came
    // from.
    for (int i = 0; i < 5; ++i) {
        const auto reason = static_cast<IOUnavailable>(i);
        EXPECT_EQ(ioUnavailableFromRawValue(rawValue(reason)), reason);
    }
    // The lookup is case-sensitive: only the first letter differs from the real text.
    EXPECT_FALSE(ioUnavailableFromRawValue("waiting for two samples"));
    // This state is built without any sample, so it has no volumes. A first real sample also
    // waits, but does list its volumes.
    const IORates waiting = IORates::waiting();
    EXPECT_EQ(waiting.read.reason(), IOUnavailable::waitingForSample);
    EXPECT_EQ(waiting.write.reason(), IOUnavailable::waitingForSample);
    EXPECT_FALSE(waiting.interval);
    EXPECT_TRUE(waiting.volumes.empty());

    // The arguments are total and free. A total of 0, more free than total, or a missing figure
    // gives no result, so no ratio is divided by zero and the subtraction cannot wrap.
    EXPECT_FALSE(inodes(0, 0));
    EXPECT_FALSE(inodes(10, 11));
    EXPECT_FALSE(inodes(std::nullopt, 1));
    EXPECT_FALSE(inodes(10, std::nullopt));
    EXPECT_FALSE(inodes((uint64_t{1} << 63) - 1, 0));
    // 100 in total with 25 free leaves 75 used, a ratio of 0.75.
    const auto usage = inodes(100, 25);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->used(), 75u);
    EXPECT_DOUBLE_EQ(usage->usedRatio(), 0.75);
}
