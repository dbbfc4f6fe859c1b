// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "diskcore/volumes/DriveMonitor.h"

using namespace diskcore;

namespace {

// One mount per line of `table`; devices by mount source, statvfs by mount
// point.
class Machine : public VolumeSource {
public:
    std::string table;
    std::map<std::string, BlockDeviceFacts> devices;
    std::map<std::string, FileSystemStats> stats;

    std::optional<std::string> mountTable() const override { return table; }
    std::string homeDirectory() const override { return "/home/me"; }
    std::optional<FileSystemStats> fileSystemStats(const std::string& mountPoint,
                                                   std::optional<double>) const override {
        auto it = stats.find(mountPoint);
        return it == stats.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<BlockDeviceFacts> blockDevice(const MountEntry& entry) const override {
        auto it = devices.find(entry.source);
        return it == devices.end() ? std::nullopt : std::optional(it->second);
    }

    void mount(const std::string& point, const std::string& fsType, const std::string& source,
               const std::string& options = "rw") {
        const int id = ++m_id;
        table += std::to_string(id) + " 1 8:" + std::to_string(id) + " / " + point + " " +
                 options + " - " + fsType + " " + source + " rw\n";
    }
    void device(const std::string& source, const std::string& name, const std::string& uuid,
                const std::string& label = "") {
        BlockDeviceFacts facts;
        facts.name = name;
        facts.disk = name;
        facts.uuid = uuid;
        facts.label = label;
        devices[source] = facts;
    }
    void space(const std::string& point, uint64_t blocks, uint64_t available) {
        stats[point] = FileSystemStats{1024, blocks, available, available, 10, 5, false};
    }

private:
    int m_id = 0;
};

}  // namespace

TEST(DriveMonitor, ReadsTheLocalDrivesTheOwnerWritesTo) {
    Machine m;
    m.mount("/", "ext4", "/dev/sda2");
    m.device("/dev/sda2", "sda2", "1111-root");
    m.space("/", 100, 40);
    m.mount("/home", "ext4", "/dev/sda3");
    m.device("/dev/sda3", "sda3", "2222-home", "Home");
    m.space("/home", 200, 150);
    // Left out: system places and kinds, read-only, network, .timemachine,
    // no capacities, more free than total.
    m.mount("/boot/efi", "vfat", "/dev/sda1");
    m.device("/dev/sda1", "sda1", "EFI-UUID");
    m.space("/boot/efi", 10, 5);
    m.mount("/tmp", "tmpfs", "tmpfs");
    m.space("/tmp", 10, 10);
    m.mount("/mnt/iso", "iso9660", "/dev/loop1", "ro");
    m.device("/dev/loop1", "loop1", "ISO-UUID");
    m.space("/mnt/iso", 10, 0);
    m.mount("/mnt/share", "nfs4", "server:/export");
    m.space("/mnt/share", 1000, 500);
    m.mount("/mnt/backup/.timemachine/x", "ext4", "/dev/sdd1");
    m.device("/dev/sdd1", "sdd1", "TM-UUID");
    m.space("/mnt/backup/.timemachine/x", 10, 5);
    m.mount("/mnt/silent", "ext4", "/dev/sde1");
    m.device("/dev/sde1", "sde1", "SILENT-UUID");
    m.mount("/mnt/odd", "ext4", "/dev/sdf1");
    m.device("/dev/sdf1", "sdf1", "ODD-UUID");
    m.stats["/mnt/odd"] = FileSystemStats{1024, 10, 20, 20, 1, 1, false};
    // Listed: a file system without a UUID, and one file system mounted twice.
    m.mount("/mnt/raw", "ext4", "/dev/sdc1");
    m.device("/dev/sdc1", "sdc1", "");
    m.space("/mnt/raw", 50, 50);
    m.mount("/srv/home-again", "ext4", "/dev/sda3");
    m.space("/srv/home-again", 200, 150);

    const std::vector<DriveCapacity> drives = DriveMonitor::readCapacities(m);
    const std::vector<DriveCapacity> expected{
        {"2222-home:/home", "Home", "/home", 200 * 1024, 150 * 1024},
        {"1111-root:/", "File System", "/", 100 * 1024, 40 * 1024},
        {"2222-home:/srv/home-again", "Home", "/srv/home-again", 200 * 1024, 150 * 1024},
        {"unverified:sdc1:/mnt/raw", "raw", "/mnt/raw", 50 * 1024, 50 * 1024},
    };
    EXPECT_EQ(drives, expected);
}

TEST(DriveMonitor, AMountHiddenByALaterOneTakesTheLaterDevice) {
    Machine m;
    m.mount("/data", "ext4", "/dev/sdb1");
    m.device("/dev/sdb1", "sdb1", "OLD");
    m.mount("/data", "ext4", "/dev/sdc1");
    m.device("/dev/sdc1", "sdc1", "NEW");
    m.space("/data", 10, 1);
    const auto drives = DriveMonitor::readCapacities(m);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].id, "NEW:/data");
}

TEST(DriveMonitor, NoMountTableNoDrives) {
    struct Empty : Machine {
        std::optional<std::string> mountTable() const override { return std::nullopt; }
    } empty;
    EXPECT_TRUE(DriveMonitor::readCapacities(empty).empty());
}

TEST(DriveCapacity, Validity) {
    struct Case {
        DriveCapacity drive;
        bool valid;
    } cases[] = {
        {{"id", "n", "/", 10, 0}, true},
        {{"id", "n", "/", 10, 10}, true},
        {{"", "n", "/", 10, 5}, false},
        {{"id", "n", "mnt", 10, 5}, false},
        {{"id", "n", "", 10, 5}, false},
        {{"id", "n", "/", 0, 0}, false},
        {{"id", "n", "/", 10, -1}, false},
        {{"id", "n", "/", 10, 11}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.drive.isValid(), c.valid) << c.drive.id << " " << c.drive.mountPoint << " "
                                               << c.drive.totalBytes << " " << c.drive.freeBytes;
    }
}

TEST(DriveMonitor, ThisMachineGivesOnlyValidReadings) {
    for (const DriveCapacity& drive : DriveMonitor::readCapacities()) {
        EXPECT_TRUE(drive.isValid()) << drive.id;
        EXPECT_EQ(drive.id.substr(drive.id.size() - drive.mountPoint.size() - 1), ":" + drive.mountPoint);
    }
}
