// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/monitoring/PressureProbe.h"
#include "storage/StorageFixture.h"
#include "support/TempDir.h"

using namespace diskcore;

TEST(PressureProbe, ReadsTheFixtureMachine) {
    const PressureInfo info = PressureProbe::collect(test::storageFixtureRoots());
    EXPECT_EQ(info.swapTotalBytes, 4194300ull * 1024);
    EXPECT_EQ(info.swapFreeBytes, 3145724ull * 1024);
    EXPECT_EQ(info.swapUsedBytes, (4194300ull - 3145724ull) * 1024);
    EXPECT_TRUE(info.swapIsActive());
    // zram does not count; the other area is on dm-crypt.
    EXPECT_EQ(info.swapEncrypted, true);
    EXPECT_EQ(info.memoryHeadroomPercent, 25);
    EXPECT_EQ(info.memoryTotalBytes, 8000000ull * 1024);
    EXPECT_EQ(info.memoryAvailableBytes, 2000000ull * 1024);
    EXPECT_EQ(info.memoryUsedBytes(), 6000000ull * 1024);
    EXPECT_EQ(info.bootTime, Date::fromUnix(1700000000));
    // vda, nvme0n1 and sda only: dm, loop and zram are not drivers.
    EXPECT_EQ(PressureProbe::driverNames(test::storageFixtureRoots()),
              (std::vector<std::string>{"nvme0n1", "sda", "vda"}));
    EXPECT_EQ(info.ioReadBytesSinceBoot, (800000ull + 40000000ull + 200000ull) * 512);
    EXPECT_EQ(info.ioWriteBytesSinceBoot, (1600000ull + 20000000ull + 64000ull) * 512);
    // No local snapshots on Linux, and nothing is run to look for them.
    EXPECT_EQ(info.localSnapshotNames, std::nullopt);
}

TEST(PressureProbe, SwapEncryptionCountsEveryAreaButZram) {
    struct Case {
        const char* swaps;
        bool encrypted;
    } cases[] = {
        {"Filename Type Size Used Priority\n", true},
        {"Filename Type Size Used Priority\n/dev/zram0 partition 10 0 100\n", true},
        {"Filename Type Size Used Priority\n/dev/mapper/cryptswap partition 10 0 -2\n", true},
        // LVM on LUKS: the crypt mapping lies below.
        {"Filename Type Size Used Priority\n/dev/dm-1 partition 10 0 -2\n", true},
        {"Filename Type Size Used Priority\n/dev/sda1 partition 10 0 -2\n", false},
        {"Filename Type Size Used Priority\n/dev/mapper/cryptswap partition 10 0 -2\n"
         "/dev/vda1 partition 10 0 -3\n",
         false},
        // An area that names no known device is not known to be encrypted.
        {"Filename Type Size Used Priority\n/dev/gone partition 10 0 -2\n", false},
    };
    const auto fixture = test::storageFixtureRoots();
    for (const Case& c : cases) {
        test::TempDir proc;
        proc.write("meminfo", "SwapTotal: 10 kB\nSwapFree: 10 kB\n");
        proc.write("swaps", c.swaps);
        const std::optional<SwapUsage> usage =
            PressureProbe::swapUsage({proc.root(), fixture.sys, fixture.dev});
        ASSERT_TRUE(usage) << c.swaps;
        EXPECT_EQ(usage->encrypted != 0, c.encrypted) << c.swaps;
        EXPECT_EQ(usage->used, 0u);
    }
}

TEST(PressureProbe, UnreadableFiguresStayAbsentTogether) {
    test::TempDir proc;
    proc.write("meminfo", "MemTotal: 0 kB\nMemAvailable: 5 kB\nSwapTotal: 100 kB\n");
    proc.write("stat", "cpu 1 2 3\nbtime x\n");
    test::TempDir sys;
    sys.mkdir("block");
    const PressureInfo info = PressureProbe::collect({proc.root(), sys.root(), sys.root()});
    // No SwapFree and no /proc/swaps: all four swap fields absent.
    EXPECT_EQ(info, PressureInfo{});
    EXPECT_FALSE(info.swapIsActive());

    PressureInfo unused;
    unused.swapUsedBytes = 0;
    EXPECT_FALSE(unused.swapIsActive());
}

TEST(PressureProbe, ParsersTable) {
    EXPECT_EQ(PressureProbe::parseBootTime("cpu 1\nbtime 1700000000\n"),
              Date::fromUnix(1700000000));
    EXPECT_EQ(PressureProbe::parseBootTime("btime\nbtime -5\n"), std::nullopt);
    EXPECT_EQ(PressureProbe::parseBootTime(""), std::nullopt);

    EXPECT_EQ(PressureProbe::meminfoBytes("MemTotal:  16 kB\nMemTotalX: 5 kB\n", "MemTotal"),
              16384u);
    EXPECT_EQ(PressureProbe::meminfoBytes("HugePages_Total:  3\n", "HugePages_Total"), 3u);
    EXPECT_EQ(PressureProbe::meminfoBytes("SwapTotal: lots kB\n", "SwapTotal"), std::nullopt);
    // A key that only begins like another is not that key.
    EXPECT_EQ(PressureProbe::meminfoBytes("SwapTotalX: 5 kB\n", "SwapTotal"), std::nullopt);

    // Octal escapes of blanks in swap file names are decoded.
    EXPECT_EQ(PressureProbe::parseSwapAreas("Filename Type\n/swap\\040file file 10 0 -2\n\n"),
              (std::vector<SwapArea>{{"/swap file", "file"}}));

    struct Listing {
        std::string output;
        std::vector<std::string> names;
    } listings[] = {
        {"Snapshots for disk /:\nsnap-1  \n\tsnap-2 \n", {"snap-1", "snap-2"}},
        {"", {}},
        {"\n \n\t\n", {}},
        {"SNAPSHOTS x\nsnapshot-3\n", {"snapshot-3"}},
    };
    for (const Listing& l : listings) {
        EXPECT_EQ(PressureProbe::parseSnapshotListing(l.output), l.names) << l.output;
    }
}

TEST(PressureProbe, DriverSums) {
    using C = DriverByteCounters;
    EXPECT_EQ(PressureProbe::sumDrivers({}), std::nullopt);
    EXPECT_EQ(PressureProbe::sumDrivers({C{}, C{}}), std::nullopt);
    // Only a read counter: both totals present, the write total 0.
    EXPECT_EQ(PressureProbe::sumDrivers({C{100, std::nullopt}}), (BlockIOTotals{100, 0}));
    EXPECT_EQ(PressureProbe::sumDrivers({C{100, 5}, C{std::nullopt, 7}, C{}}),
              (BlockIOTotals{100, 12}));
}

TEST(PressureProbe, ThisMachineHasABootTimeInThePast) {
    const std::optional<Date> boot = PressureProbe::bootTime();
    ASSERT_TRUE(boot);
    EXPECT_LT(*boot, Date::now());
    EXPECT_GT(boot->unixSeconds(), 1.0e9);
}
