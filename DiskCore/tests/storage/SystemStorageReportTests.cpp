// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/volumes/SystemInventory.h"
#include "storage/StorageFixture.h"

using namespace diskcore;

namespace {

// Checks how a storage report groups its volumes into containers, how raw device facts become
// device entries, and what collecting gives for a fixture machine. The first two tests build their
// input in memory with volume() and a table of cases. The last two read the roots that
// storageFixtureRoots() supplies, so their expected values have to change together with that
// fixture.
MountedVolumeInfo volume(std::string name, std::optional<std::string> container,
                         std::optional<int64_t> total, std::optional<int64_t> available,
                         std::optional<int64_t> important = std::nullopt) {
    MountedVolumeInfo v;
    v.name = std::move(name);
    v.mountPoint = "/Volumes/" + v.name;
    v.apfsContainer = std::move(container);
    v.totalCapacity = total;
    v.availableCapacity = available;
    v.importantAvailableCapacity = important;
    return v;
}

}  // namespace

TEST(SystemStorageReport, ContainersFromVolumes) {
    SystemStorageReport report;
    // The first disk3 volume knows no total and the second no important capacity, so the
    // container's figures have to be pieced together from both. The stick names no container and
    // must not produce one.
    report.volumes = {
        volume("data", "disk3", std::nullopt, 100, 150),
        volume("Preboot", "disk3", 1000, 120),
        volume("stick", std::nullopt, 50, 10),
        volume("Backup", "disk10", 500, 600),
    };
    const SystemStorageReport built = report.withContainers();
    EXPECT_EQ(built.volumes, report.volumes);
    ASSERT_EQ(built.containers.size(), 2u);
    // Containers are ordered by name as text, so "disk10" comes before "disk3" although disk3
    // appears first in the input.
    const APFSContainerInfo& disk10 = built.containers[0];
    const APFSContainerInfo& disk3 = built.containers[1];
    EXPECT_EQ(disk10.name, "disk10");
    EXPECT_EQ(disk10.usedCapacity(), 0);  // more free than total: 0, not negative
    EXPECT_EQ(disk10.importantFreeCapacity, std::nullopt);
    // Backup gives no important capacity, so the purgeable amount is unknown, which differs from
    // 0.
    EXPECT_EQ(disk10.purgeableCapacity(), std::nullopt);
    EXPECT_EQ(disk3.name, "disk3");
    EXPECT_EQ(disk3.totalCapacity, 1000);
    // Preboot's 120, neither data's 100 nor the sum 220: volumes of one container share its free
    // space.
    EXPECT_EQ(disk3.freeCapacity, 120);
    EXPECT_EQ(disk3.importantFreeCapacity, 150);
    // 1000 total - 120 free = 880.
    EXPECT_EQ(disk3.usedCapacity(), 880);
    // 150 important - 120 free = 30.
    EXPECT_EQ(disk3.purgeableCapacity(), 30);
    // Upper-case letters sort before lower-case ones.
    EXPECT_EQ(disk3.volumeNames, (std::vector<std::string>{"Preboot", "data"}));

    report.volumes = {volume("x", std::nullopt, 1, 1)};
    EXPECT_TRUE(report.withContainers().containers.empty());
}

TEST(SystemStorageReport, DeviceRulesTable) {
    using F = StorageDeviceCharacteristics;
    struct Case {
        F facts;
        // The expected device, or nullopt when the product name is missing or blank. The rows also
        // fix the trimming: " ATA  " becomes "ATA", while " 1.0 " keeps its blanks.
        std::optional<StorageDeviceInfo> info;
    } cases[] = {
        {F{std::nullopt, "v", "1", "Solid State", false, "vda"}, std::nullopt},
        {F{" \t ", "v", "1", "Solid State", false, "sdb"}, std::nullopt},
        {F{" Disk Image\t", std::nullopt, std::nullopt, std::nullopt, false, "x"},
         StorageDeviceInfo{"Disk Image", "", "", "", false, true, false, "x"}},
        {F{"WD Blue", " ATA  ", " 1.0 ", "SOLID STATE", true, "sda"},
         StorageDeviceInfo{"WD Blue", "ATA", " 1.0 ", "SOLID STATE", true, false, true, "sda"}},
        {F{"Disk", "", "", " Rotational ", false, "sdc"},
         StorageDeviceInfo{"Disk", "", "", "Rotational", false, false, false, "sdc"}},
    };
    for (const Case& c : cases) {
        // The kernel name is printed on a mismatch because it differs in each row and so tells
        // which one failed.
        EXPECT_EQ(StorageDeviceInfo::from(c.facts), c.info) << c.facts.kernelName;
    }
}

TEST(SystemStorageReport, DevicesOfTheFixtureMachine) {
    const std::vector<StorageDeviceInfo> devices =
        SystemInventory::storageDevices(test::storageFixtureRoots());
    // The virtio disk names no model and goes by its kernel name; dm, loop
    // and zram are no devices.
    ASSERT_EQ(devices.size(), 3u);
    // The third entry is the result itself, so the whole-list comparison really tests the first
    // two; the third is checked by its two names only.
    const std::vector<StorageDeviceInfo> expected{
        {"Samsung SSD 980 PRO 1TB", "", "5B2QGXA7", "Solid State", true, false, true, "nvme0n1"},
        {"ST2000DM008-2FR102", "ATA", "0001", "Rotational", false, false, false, "sda"},
        devices[2],
    };
    EXPECT_EQ(devices[2].productName, "vda");
    EXPECT_EQ(devices[2].kernelName, "vda");
    EXPECT_EQ(devices, expected);
}

TEST(SystemStorageReport, CollectsTheFixtureMachine) {
    const auto roots = test::storageFixtureRoots();
    const Date before = Date::now();
    const SystemStorageReport report = SystemInventory::collect(LinuxVolumeSource(roots), roots);
    // Ends the test here when nothing was collected, before volumes[0] would read from an empty
    // vector.
    ASSERT_FALSE(report.volumes.empty());
    EXPECT_EQ(report.volumes[0].mountPoint, "/");
    EXPECT_EQ(report.volumes[0].bsdName, "vda1");
    EXPECT_EQ(report.volumes[0].volumeUUID, "0b6e3c1a-1111-4a2b-9c3d-000000000001");
    EXPECT_GE(report.collectedAt, before);
    EXPECT_EQ(report.devices.size(), 3u);
    EXPECT_EQ(report.pressure.bootTime, Date::fromUnix(1700000000));
    EXPECT_TRUE(report.containers.empty());
    EXPECT_EQ(report.startupAccounting, std::nullopt);
}
