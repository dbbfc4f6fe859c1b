// SPDX-License-Identifier: MIT
// The Dashboard's words and figures, case by case (US English).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskcore/scan/DiskFormat.h"
#include "model/dashboard/DashboardTexts.h"

using namespace zizarer;
namespace texts = zizarer::DashboardTexts;
namespace metrics = diskcore::StorageDashboardMetrics;

namespace {

// The mount point doubles as the volume's name. The name is copied before mount is moved from;
// with the two lines swapped, the name would be taken from a moved-from string. The flags keep
// their defaults, and tests set the ones they need on the returned value.
diskcore::MountedVolumeInfo volume(std::string mount, std::optional<int64_t> total, std::optional<int64_t> available,
                                   std::optional<int64_t> important = std::nullopt) {
    diskcore::MountedVolumeInfo info;
    info.name = mount;
    info.mountPoint = std::move(mount);
    info.totalCapacity = total;
    info.availableCapacity = available;
    info.importantAvailableCapacity = important;
    return info;
}

}  // namespace

// Each case puts one volume alone in a report and checks the percentage, the reclaimable line and
// the fixed caption. A volume whose figures make no sense gives no capacity at all, rather than 0%
// or 100%.
TEST(DashboardTexts, CapacityRoundsUpAsDfAndNamesPurgeableOnlyWhenThere) {
    struct Case {
        diskcore::MountedVolumeInfo volume;
        std::optional<std::string> percent;  // none: capacity unavailable
        bool purgeable;
    };
    // Takes its argument by value, so it flags and returns a copy. The "/" row leaves it out and
    // still expects a capacity.
    auto startup = [](diskcore::MountedVolumeInfo info) {
        info.isStartupData = true;
        return info;
    };
    // Used is total minus available: 1000 - 505 = 495 is 49.5%, shown as 50%, while 1000 - 510 =
    // 490 is exactly 49% and stays there. The reclaimable line needs important to exceed
    // available: 500 against 500 gives none, 501 against 500 gives one byte. The last three rows
    // have no capacity because the total is zero, the available space exceeds the total, or the
    // available space is unknown.
    const Case cases[] = {
        {startup(volume("/home", 1000, 505)), "50%", false},
        {startup(volume("/home", 1000, 506)), "50%", false},  // 49.4 % rounds up, as df rounds
        {startup(volume("/home", 1000, 510)), "49%", false},
        {startup(volume("/home", 1000, 1000)), "0%", false},
        {startup(volume("/home", 1000, 0)), "100%", false},
        {startup(volume("/home", 1000, 500, 500)), "50%", false},
        {startup(volume("/home", 1000, 500, 501)), "50%", true},
        {volume("/", 1000, 250), "75%", false},  // no start-up flag: the root volume
        {startup(volume("/home", 0, 0)), std::nullopt, false},
        {startup(volume("/home", 1000, 1001)), std::nullopt, false},
        {startup(volume("/home", 1000, std::nullopt)), std::nullopt, false},
    };
    for (const Case& c : cases) {
        diskcore::SystemStorageReport report;
        report.volumes = {c.volume};
        auto capacity = texts::capacity(report, nullptr);
        // Ends the test on a mismatch, so past the check below both optionals hold a value and
        // *c.percent can be read.
        ASSERT_EQ(capacity.has_value(), c.percent.has_value()) << c.volume.mountPoint;
        if (!capacity) {
            continue;
        }
        EXPECT_EQ(capacity->percentText, *c.percent);
        EXPECT_EQ(capacity->purgeableLine.has_value(), c.purgeable);
        if (c.purgeable) {
            // The one byte is 501 - 500 from the single row marked purgeable. A further purgeable
            // row with another difference would need its amount in the table.
            EXPECT_EQ(*capacity->purgeableLine,
                      diskcore::DiskFormat::bytes(1) + " reclaimable · Linux may free this when needed");
        }
        EXPECT_EQ(capacity->caption,
                  "Startup capacity covers the startup storage pool. The scan below covers only its selected "
                  "location, so it does not account for the whole disk.");
        EXPECT_EQ(capacity->captionTooltip, "Scan the startup volume to compare its file allocations with its capacity.");
    }
}

// The machine of the report that `df /` reads as 25% used: a large part of
// the disk is reserved for the administrator, counted neither as used nor as
// available (it read "71% used" when the reserve counted as used).
TEST(DashboardTexts, CapacityCountsReservedBlocksAsDfDoes) {
    // The figures are in KiB. The 64-bit type matters: 264212084 * 1024 is about 270 billion, far
    // beyond 32 bits.
    constexpr int64_t kKiB = 1024;
    auto home = volume("/", 264212084 * kKiB, 75801156 * kKiB);
    home.isStartupData = true;
    // Free counts the reserved blocks, available does not. Free is 264212084 - 24536032 =
    // 239676052 KiB; taking away the 75801156 available leaves 163874896 KiB reserved.
    home.freeCapacity = (264212084 - 24536032) * kKiB;
    diskcore::SystemStorageReport report;
    report.volumes = {home};
    const auto capacity = texts::capacity(report, nullptr);
    ASSERT_TRUE(capacity);
    // The share is used / (used + available) = 24536032 / 100337188, about 24.45%, rounded up to
    // 25%. The reserve is in neither term, so the total of the disk does not enter the percentage.
    EXPECT_EQ(capacity->percentText, "25%");
    EXPECT_EQ(capacity->usedLine, diskcore::DiskFormat::bytes(24536032 * kKiB) + " used");
    EXPECT_EQ(capacity->availableLine, diskcore::DiskFormat::bytes(75801156 * kKiB) + " available");
    EXPECT_EQ(capacity->totalLine, diskcore::DiskFormat::bytes(264212084 * kKiB) + " total");
    // The fraction stays unrounded, about 0.2445, while the text beside it is rounded up.
    EXPECT_NEAR(capacity->usedFraction, 24536032.0 / (24536032 + 75801156), 1e-12);
    EXPECT_EQ(capacity->reservedLine, diskcore::DiskFormat::bytes((264212084 - 24536032 - 75801156) * kKiB) +
                                          " reserved for the administrator \u00b7 neither used nor available");
    // Without the free figure the reserve can't be worked out, so its line goes away instead of
    // showing zero bytes.
    report.volumes[0].freeCapacity.reset();
    EXPECT_EQ(texts::capacity(report, nullptr)->reservedLine, std::nullopt);
}

// The score's components keep their formulas but speak of the space Linux
// frees by itself as reclaimable.
TEST(DashboardTexts, ScoreComponentsSpeakOfThisSystem) {
    const diskcore::StorageReadinessScore score = diskcore::StorageReadinessScore::score(100, 50, 1, 3, 2);
    std::vector<std::string> shown;
    for (const auto& component : score.components) {
        shown.push_back(texts::componentTitle(component) + ": " + texts::componentFormula(component));
    }
    // One comparison of the whole list pins the number, order and wording of the components. The
    // escapes are the multiplication, division and true minus signs, which do not compare equal to
    // a letter x, a slash or a hyphen.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Free space: 25 \u00D7 min(1, free ratio \u00F7 20%)",
                         "Reclaimable space: 25 \u00D7 (1 \u2212 reclaimable ratio)",
                         "NVMe wear: 25 \u00D7 max(0, 1 \u2212 percentage used \u00F7 100)",
                         "Local snapshots: 25 \u00F7 (1 + snapshot count \u00F7 10)",
                     }));
}

TEST(DashboardTexts, ScoreRatesAndInodes) {
    // Builds a score by hand with dummy titles and formulas, so the points alone decide the total
    // and the coverage. An empty optional stands for a component that was not measured.
    auto score = [](std::optional<double> a, std::optional<double> b, std::optional<double> c, std::optional<double> d) {
        diskcore::StorageReadinessScore s;
        for (auto points : {a, b, c, d}) {
            s.components.push_back({"x", "y", points});
        }
        return s;
    };
    // 25 + 20 + 25 + 10 = 80, out of four components of 25 points.
    EXPECT_EQ(texts::scoreTotal(score(25, 20, 25, 10)), "80 / 100");
    EXPECT_EQ(texts::scoreCoverage(score(25, 20, 25, 10)), "4 of 4 components measured · 100% coverage");
    // One unmeasured component withholds the total: the 55 points that are known are not shown as
    // a sum. Coverage still counts them, 3 of 4 being 75%.
    EXPECT_EQ(texts::scoreTotal(score(25, 20, std::nullopt, 10)), "Assessment incomplete");
    EXPECT_EQ(texts::scoreCoverage(score(25, 20, std::nullopt, 10)), "3 of 4 components measured · 75% coverage");
    EXPECT_EQ(texts::scoreCoverage(score(std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
              "0 of 4 components measured · 0% coverage");
    EXPECT_EQ(texts::componentPoints({"Free space", "", 20}), "20.0 / 25");
    EXPECT_EQ(texts::componentPoints({"NVMe wear", "", std::nullopt}), "Unknown");

    // A measured zero is a reading and prints as a rate, unlike the unavailable reasons below.
    // Megabytes are decimal: 1,234,567 / 1,000,000 gives 1.23.
    EXPECT_EQ(texts::rate(metrics::Rate::measured(0)), "0.00 MB/s");
    EXPECT_EQ(texts::rate(metrics::Rate::measured(1'234'567)), "1.23 MB/s");
    // An unavailable rate shows its reason in place of a number, so every reason listed here has a
    // text of its own.
    const std::pair<metrics::IOUnavailable, const char*> reasons[] = {
        {metrics::IOUnavailable::waitingForSample, "Waiting for two samples"},
        {metrics::IOUnavailable::invalidDuration, "Sample interval unavailable"},
        {metrics::IOUnavailable::identityChanged, "Driver or boot identity changed"},
        {metrics::IOUnavailable::missingCounters, "Driver counters unavailable"},
        {metrics::IOUnavailable::counterReset, "Driver counters reset"},
    };
    for (auto [reason, text] : reasons) {
        EXPECT_EQ(texts::rate(metrics::Rate::unavailable(reason)), text);
    }
    EXPECT_EQ(texts::interval(2.04), "Two samples · 2.0 s interval");

    // The largest signed 64-bit value is where totals stop being accepted: max itself is refused,
    // max - 1 still counts.
    const uint64_t max = uint64_t(INT64_MAX);
    // Used is total minus free: 1000 - 250 = 750, or 75.0%. A zero total would mean dividing by
    // zero, and free above total would wrap round in unsigned arithmetic, so both read as
    // unavailable, as does a missing free count. In the last row everything is free, which leaves
    // 0 used of a 19-digit total with its separators.
    const std::tuple<std::optional<uint64_t>, std::optional<uint64_t>, const char*> inodes[] = {
        {1000, 250, "750 of 1,000 inodes used · 75.0%"},
        {0, 0, "Inode usage unavailable"},
        {1000, 1001, "Inode usage unavailable"},
        {1000, std::nullopt, "Inode usage unavailable"},
        {max, 0, "Inode usage unavailable"},
        {max - 1, max - 1, "0 of 9,223,372,036,854,775,806 inodes used · 0.0%"},
    };
    for (auto [total, free, text] : inodes) {
        EXPECT_EQ(texts::inodeLine(total, free), text);
    }
}

// A volume is left out when it is both a system one and without capacity. "/proc" is both;
// "/boot/efi" is a system volume with figures, and the share lacks figures but is no system
// volume, so those two stay, in the order given.
TEST(DashboardTexts, VolumesLeaveOutSystemOnesWithoutCapacity) {
    auto proc = volume("/proc", std::nullopt, std::nullopt);
    proc.isSystem = true;
    auto efi = volume("/boot/efi", 500, 400);
    efi.isSystem = true;
    auto share = volume("/mnt/share", std::nullopt, std::nullopt);
    share.isNetwork = true;
    share.isInternal = false;
    std::vector<std::string> shown;
    for (const auto& v : texts::shownVolumes({proc, efi, share})) {
        shown.push_back(v.mountPoint);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"/boot/efi", "/mnt/share"}));
    EXPECT_EQ(texts::volumeCapacity(share), "Capacity unavailable");
    EXPECT_EQ(texts::volumeSymbol(share), "network");

    // Being a disk image picks the symbol. The three badges come in a fixed order, and not being
    // internal adds none.
    auto image = volume("/mnt/image", 100, 50);
    image.isEncrypted = true;
    image.isReadOnly = true;
    image.isDiskImage = true;
    image.isInternal = false;
    EXPECT_EQ(texts::volumeSymbol(image), "doc.zipper");
    EXPECT_EQ(texts::volumeBadges(image), (std::vector<std::string>{"Encrypted", "Read-only", "Disk image"}));
    // The start-up flag shows in the symbol and not as a badge, so "System" stands alone.
    auto startup = volume("/", 100, 50);
    startup.isStartupData = true;
    startup.isSystem = true;
    EXPECT_EQ(texts::volumeSymbol(startup), "internaldrive.fill");
    EXPECT_EQ(texts::volumeBadges(startup), (std::vector<std::string>{"System"}));
    // Reclaimable space is important minus available. No difference and no important figure both
    // give no line; 51 - 50 gives one byte.
    EXPECT_FALSE(texts::volumePurgeable(volume("/x", 100, 50, 50)));
    EXPECT_FALSE(texts::volumePurgeable(volume("/x", 100, 50)));
    EXPECT_EQ(*texts::volumePurgeable(volume("/x", 100, 50, 51)), diskcore::DiskFormat::bytes(1) + " reclaimable");
}

TEST(DashboardTexts, PressureHealthAndTrash) {
    // Nothing is set yet, so there are no lines: a figure that was not read is left out rather
    // than shown as zero.
    diskcore::PressureInfo pressure;
    EXPECT_TRUE(texts::pressureLines(pressure, diskcore::Date{0}).empty());
    pressure.swapTotalBytes = 0;
    pressure.memoryHeadroomPercent = 12;
    // A list that is set but empty counts as 0 snapshots, which has a line; an unset list has
    // none.
    pressure.localSnapshotNames = std::vector<std::string>{};
    pressure.ioReadBytesSinceBoot = 1000;  // without the written count: no I/O line
    pressure.bootTime = diskcore::Date{0};
    // Boot is at second 0 and now is 36 hours later, which reads "yesterday". The four lines are
    // swap, memory, snapshots and boot, in that order.
    auto lines = texts::pressureLines(pressure, diskcore::Date{86400 * 1.5});
    // The lines are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].value, "Not in use · " + diskcore::DiskFormat::bytes(0) + " reserved");
    EXPECT_EQ(lines[1].value, "12%");
    EXPECT_EQ(*lines[1].note,
              "Kernel estimate of remaining memory capacity (MemAvailable). In use is total \u2212 available, "
              "as free and the system monitor count it. Higher means more headroom.");
    EXPECT_EQ(lines[2].value, "0");
    EXPECT_EQ(lines[3].value, "yesterday");

    // With the figures behind the headroom, memory in use as free counts it.
    pressure.memoryTotalBytes = 16'000'000'000;
    // In use is 16.0 - 14.6 = 1.4 billion bytes. The percentage is still the headroom set above,
    // 12, and is not worked out again from these two figures, which would give about 91.
    pressure.memoryAvailableBytes = 14'600'000'000;
    EXPECT_EQ(texts::pressureLines(pressure, diskcore::Date{0})[1].value,
              "12% \u00b7 " + diskcore::DiskFormat::bytes(1'400'000'000) + " in use");

    // Two figures are set, yet five cells come back: the cells without a reading keep their place,
    // so index 2 is "Power on" below.
    diskcore::NVMeHealthInfo health;
    health.powerOnHours = 12345;
    health.mediaErrors = 1;
    std::vector<std::string> titles;
    for (const auto& cell : texts::healthMetrics(health)) {
        titles.push_back(cell.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Wear used", "Spare blocks", "Power on", "Unsafe shutdowns",
                                                "Media errors"}));
    EXPECT_EQ(texts::healthMetrics(health)[2].value, "12,345 h");
    // With no health data, smartCapable decides between a failed read and a drive without the
    // interface. Once health data is there it decides: one media error asks for attention although
    // smartCapable is false by then.
    diskcore::StorageDeviceInfo device;
    device.smartCapable = true;
    EXPECT_EQ(texts::driveVerdict(device, nullptr), "SMART read unavailable");
    device.smartCapable = false;
    EXPECT_EQ(texts::driveVerdict(device, nullptr), "No SMART interface");
    EXPECT_EQ(texts::driveVerdict(device, &health), "Needs attention");

    // The singular is for exactly one item; zero takes the plural.
    EXPECT_EQ(texts::trashSummary(0, 0), diskcore::DiskFormat::bytes(0) + " in 0 Trash items");
    EXPECT_EQ(texts::trashSummary(10, 1), diskcore::DiskFormat::bytes(10) + " in 1 Trash item");
    EXPECT_EQ(texts::trashTopLevelSummary(10, 1234), "1,234 top-level items · " + diskcore::DiskFormat::bytes(10) +
                                                         " allocated");
    // No skipped items means no note at all, not a note saying zero.
    EXPECT_FALSE(texts::trashSkipped(0));
    EXPECT_EQ(*texts::trashSkipped(1500), "1,500 items skipped; measured size is partial.");
}
