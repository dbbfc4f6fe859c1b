// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>

#include "diskcore/foundation/Error.h"
#include "diskcore/volumes/DriveMonitor.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// One mount per line of `table`; devices by mount source, statvfs by mount
// point.
class Machine : public VolumeSource {
public:
    // The text has the form of Linux mountinfo: mount id, parent id, device numbers, root, mount
    // point, options, a dash, then type, source and superblock options.
    std::string table;
    std::map<std::string, BlockDeviceFacts> devices;
    std::map<std::string, FileSystemStats> stats;

    std::optional<std::string> mountTable() const override { return table; }
    std::string homeDirectory() const override { return "/home/me"; }
    std::optional<FileSystemStats> fileSystemStats(const std::string& mountPoint,
                                                   std::optional<double>) const override {
        // A mount point with no entry gives no value, as when the capacity of a file system cannot
        // be read.
        auto it = stats.find(mountPoint);
        return it == stats.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<BlockDeviceFacts> blockDevice(const MountEntry& entry) const override {
        auto it = devices.find(entry.source);
        return it == devices.end() ? std::nullopt : std::optional(it->second);
    }

    // Each mount its own file system (device 8:<n>) unless `sameAs` names
    // the minor number of an earlier one (a bind mount, a btrfs subvolume).
    void mount(const std::string& point, const std::string& fsType, const std::string& source,
               const std::string& options = "rw", int sameAs = 0, const std::string& root = "/") {
        // The running number is both the mount id and the default minor number, so the value for
        // sameAs is the position of the earlier mount call, counted from 1. Adding a mount in
        // between shifts the numbers used later.
        const int id = ++m_id;
        table += std::to_string(id) + " 1 8:" + std::to_string(sameAs ? sameAs : id) + " " + root +
                 " " + point + " " + options + " - " + fsType + " " + source + " rw\n";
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
    // Passing the same value for free and available means that no blocks are reserved for root.
    void space(const std::string& point, uint64_t blocks, uint64_t available) { space(point, blocks, available, available); }
    // `free` counts the blocks reserved for root too.
    void space(const std::string& point, uint64_t blocks, uint64_t available, uint64_t free) {
        // Blocks are 1,024 bytes, which is why the expected capacities are multiples of 1,024.
        stats[point] = FileSystemStats{1024, blocks, free, available, 10, 5, false};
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
    m.space("/home", 200, 150, 170);
    // Left out: system places and kinds, memory file systems, read-only,
    // network, .timemachine, no capacities, more free than total.
    m.mount("/boot/efi", "vfat", "/dev/sda1");
    m.device("/dev/sda1", "sda1", "EFI-UUID");
    m.space("/boot/efi", 10, 5);
    m.mount("/tmp", "tmpfs", "tmpfs");
    m.space("/tmp", 10, 10);
    // The device has a UUID and its size is known, so the ro option and the file system type are
    // what rule it out.
    m.mount("/mnt/iso", "iso9660", "/dev/loop1", "ro");
    m.device("/dev/loop1", "loop1", "ISO-UUID");
    m.space("/mnt/iso", 10, 0);
    m.mount("/mnt/share", "nfs4", "server:/export");
    m.space("/mnt/share", 1000, 500);
    m.mount("/mnt/backup/.timemachine/x", "ext4", "/dev/sdd1");
    m.device("/dev/sdd1", "sdd1", "TM-UUID");
    m.space("/mnt/backup/.timemachine/x", 10, 5);
    // No space is set for this mount on purpose, so its capacity cannot be read.
    m.mount("/mnt/silent", "ext4", "/dev/sde1");
    m.device("/dev/sde1", "sde1", "SILENT-UUID");
    m.mount("/mnt/odd", "ext4", "/dev/sdf1");
    m.device("/dev/sdf1", "sdf1", "ODD-UUID");
    // 20 free blocks of 10 cannot be true, so the entry must be dropped and not corrected.
    m.stats["/mnt/odd"] = FileSystemStats{1024, 10, 20, 20, 1, 1, false};
    // Listed: a file system without a UUID. Left out: a second mount of the
    // home file system (a bind mount) and a btrfs subvolume of a listed one.
    m.mount("/mnt/raw", "ext4", "/dev/sdc1");
    m.device("/dev/sdc1", "sdc1", "");
    m.space("/mnt/raw", 50, 50);
    // Minor number 2 is the second mount, /home. The shared device number is what marks this as
    // the same file system, although mount point and root differ.
    m.mount("/srv/home-again", "ext4", "/dev/sda3", "rw", 2, "/me");
    m.space("/srv/home-again", 200, 150);
    m.mount("/pool", "btrfs", "/dev/sdg1");
    m.device("/dev/sdg1", "sdg1", "POOL");
    m.space("/pool", 300, 100);
    // Minor number 12 is /pool, the twelfth mount call. Without the match the same free space
    // would be listed twice.
    m.mount("/pool-snapshots", "btrfs", "/dev/sdg1", "rw", 12, "/@snapshots");
    m.space("/pool-snapshots", 300, 100);

    const std::vector<DriveCapacity> drives = DriveMonitor::readCapacities(m);
    // An id is the UUID, a colon and the mount point. The name is the label if there is one, "File
    // System" for the root mount, and otherwise the last part of the mount point, as in "pool".
    // The last number is the used bytes: for /home, 200 less 170 free blocks gives 30.
    const std::vector<DriveCapacity> expected{
        // Used as df counts it: the 20 blocks reserved for root are neither
        // used nor free, so 150 of 180 are free.
        {"2222-home:/home", "Home", "/home", 200 * 1024, 150 * 1024, 30 * 1024},
        {"1111-root:/", "File System", "/", 100 * 1024, 40 * 1024, 60 * 1024},
        {"POOL:/pool", "pool", "/pool", 300 * 1024, 100 * 1024, 200 * 1024},
        {"unverified:sdc1:/mnt/raw", "raw", "/mnt/raw", 50 * 1024, 50 * 1024, 0},
    };
    EXPECT_EQ(drives, expected);
    // Dividing by the total of 200 blocks would give 0.75 instead of about 0.83.
    EXPECT_DOUBLE_EQ(drives.front().freeRatio(), 150.0 / 180);
    EXPECT_EQ(drives.front().pressure(), DrivePressure::normal);
}

TEST(DriveMonitor, AMountHiddenByALaterOneTakesTheLaterDevice) {
    Machine m;
    // Both mounts have the same mount point but different devices. Capacity is asked for by path
    // and so describes the mount on top, which means the UUID must come from the later line too.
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
    // Everything but the table is inherited. A table that cannot be read is an empty result, not
    // an error.
    struct Empty : Machine {
        std::optional<std::string> mountTable() const override { return std::nullopt; }
    } empty;
    EXPECT_TRUE(DriveMonitor::readCapacities(empty).empty());
}

// A valid reading has an id, an absolute mount point, a total above zero, and free bytes from 0 up
// to and including the total.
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
    // Without an argument the real machine is read. The result may be empty, for example in a
    // container, and the test then passes without checking a drive.
    for (const DriveCapacity& drive : DriveMonitor::readCapacities()) {
        EXPECT_TRUE(drive.isValid()) << drive.id;
        // The id must end in a colon and the mount point. For "1111-root:/" that is 11 - 1 - 1 =
        // 9, and the text from position 9 is ":/".
        EXPECT_EQ(drive.id.substr(drive.id.size() - drive.mountPoint.size() - 1), ":" + drive.mountPoint);
    }
}

namespace {

constexpr int64_t GB = 1'000'000'000;

// A monitor over a scripted reading, with its file in a temporary folder.
struct Store {
    // The folder is declared before the path because members are initialised in this order and the
    // path is built from it.
    diskcore::test::TempDir dir;
    std::vector<DriveCapacity> reading{{"U:/d", "Data", "/d", 1000 * GB, 500 * GB}};
    std::string path = dir.path("data/Zizarer/drive-events.json");

    // The reader captures this store and returns the readings as they are at each sample, so a
    // test changes the drive by editing them between samples. The store must stay in place for as
    // long as the monitor is used.
    DriveMonitor monitor() {
        return DriveMonitor(path, [this] { return reading; });
    }
    // A file that cannot be opened gives an empty string, not an error.
    std::string bytes() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process, so a file created by another thread in between would get the wrong mode.
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Using lstat means that a symbolic link counts as present even if its target is missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

DriveMonitorSettings enabled() {
    return DriveMonitorSettings{true, GB, 1.0, {}};
}

}  // namespace

TEST(DriveMonitorStore, FirstEnabledSampleCreatesTheFileAndALaterMonitorRestoresIt) {
    Store s;
    DriveMonitor first = s.monitor();
    EXPECT_EQ(first.loadWarning(), std::nullopt);
    EXPECT_EQ(first.sample(enabled()).persistenceError, std::nullopt);
    // The fall from 500 to 400 GB is far above the 1 GB threshold, so the second sample has one
    // event.
    s.reading[0].freeBytes = 400 * GB;
    DriveMonitorResult result = first.sample(enabled());
    ASSERT_EQ(result.newEvents.size(), 1u);
    EXPECT_EQ(result.history, first.history());
    // The file holds exactly the encoded history after the sample, so saving takes place within
    // sample and needs no separate call.
    EXPECT_EQ(s.bytes(), first.history().encoded());
    struct stat st {};
    ASSERT_EQ(::stat(s.path.c_str(), &st), 0);
    // The file gets the mode of any newly created file: with a umask of 022 that is 0644. A save
    // that left a private mode such as 0600 would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~currentUmask());

    // The saved file is read when the monitor is built, so its history is there before any sample.
    DriveMonitor second = s.monitor();
    DriveMonitorHistory restored = second.history();
    EXPECT_EQ(restored.events, first.history().events);
    EXPECT_EQ(restored.points, first.history().points);
    EXPECT_EQ(restored.latest, first.history().latest);
    // Baselines are written but never read back.
    EXPECT_FALSE(first.history().baselines.empty());
    EXPECT_TRUE(restored.baselines.empty());
}

TEST(DriveMonitorStore, UnreadableFilesAreKeptAndReportedUntilCleared) {
    const std::string empty = R"({"events":[],"points":[],"latest":[],"baselines":{}})";
    // The first two contents test the size limit from both sides. Spaces after the JSON fill it to
    // exactly the limit, which loads, and one more byte makes it unreadable although the JSON
    // itself is valid.
    struct Case {
        std::string content;
        bool readable;
    } cases[] = {
        {empty + std::string(DriveMonitor::kStoreSizeLimit - empty.size(), ' '), true},
        {empty + std::string(DriveMonitor::kStoreSizeLimit - empty.size() + 1, ' '), false},
        {"{\"events\":", false},
        {R"({"events":[],"points":[],"latest":[]})", false},
    };
    for (const Case& c : cases) {
        Store s;
        s.dir.write("data/Zizarer/drive-events.json", c.content);
        DriveMonitor monitor = s.monitor();
        EXPECT_EQ(monitor.loadWarning().has_value(), !c.readable) << c.content.size();
        // The remaining steps concern only a file that could not be read.
        if (c.readable) {
            continue;
        }
        EXPECT_EQ(
            *monitor.loadWarning(),
            "Saved drive events could not be read. The previous file remains on this computer.");
        // The first round sets the baseline and gives no event, and the second falls by 100 GB and
        // gives one, so the expected count equals i. Monitoring goes on in memory while each
        // sample repeats the load warning.
        for (int i = 0; i < 2; ++i) {
            s.reading[0].freeBytes -= 100 * GB;
            DriveMonitorResult result = monitor.sample(enabled());
            EXPECT_EQ(result.persistenceError, monitor.loadWarning());
            EXPECT_EQ(result.newEvents.size(), static_cast<std::size_t>(i));
        }
        // Two samples have passed and the unreadable file is still the same byte for byte, since
        // saving is held back while the warning stands.
        EXPECT_EQ(s.bytes(), c.content);
        // Clearing is the explicit step that may replace the unreadable file. It removes the
        // warning and writes the current history, after which samples save again.
        monitor.clearEvents();
        EXPECT_EQ(monitor.loadWarning(), std::nullopt);
        EXPECT_EQ(s.bytes(), monitor.history().encoded());
        EXPECT_EQ(monitor.sample(enabled()).persistenceError, std::nullopt);
    }
}

TEST(DriveMonitorStore, MonitoringOffWritesNothing) {
    Store s;
    DriveMonitor monitor = s.monitor();
    DriveMonitorResult result = monitor.sample(DriveMonitorSettings{false, GB, 1.0, {}});
    EXPECT_EQ(result.persistenceError, std::nullopt);
    // Turning monitoring off stops events and saving, but the latest reading and the baseline are
    // still updated for display and for a later start.
    EXPECT_EQ(result.history.latest, s.reading);
    EXPECT_EQ(result.history.baselines.size(), 1u);
    EXPECT_FALSE(exists(s.path));
    // Without a store nothing is read or written, and nothing fails.
    DriveMonitor memoryOnly(std::nullopt, [&] { return s.reading; });
    EXPECT_EQ(memoryOnly.sample(enabled()).persistenceError, std::nullopt);
    // clearEvents throws when it cannot save, so returning normally shows that no write was tried.
    memoryOnly.clearEvents();
}

TEST(DriveMonitorStore, FailedSavesKeepTheSampleAndClearThrows) {
    Store s;
    // A plain file stands where the parent folder is needed, so the folder cannot be created.
    // Unlike permission bits, this stops root too.
    s.dir.write("data/Zizarer", "a file where the folder should be");
    DriveMonitor monitor = s.monitor();
    monitor.sample(enabled());
    // The first sample set the baseline in memory although its save failed, so this fall from 500
    // to 100 GB is still noticed.
    s.reading[0].freeBytes = 100 * GB;
    DriveMonitorResult result = monitor.sample(enabled());
    EXPECT_EQ(result.newEvents.size(), 1u);
    EXPECT_EQ(result.persistenceError,
              "Drive events are visible for this session but could not be saved.");
    // The event stays in the history after the failed save and is not rolled back.
    EXPECT_EQ(monitor.history().events.size(), 1u);

    // clearEvents does not create the folder: the write fails, the events
    // stay cleared.
    Store missing;
    DriveMonitor fresh = missing.monitor();
    // A sample with monitoring off writes nothing, so the folder for the file still does not exist
    // when the events are cleared.
    fresh.sample(DriveMonitorSettings{false, GB, 1.0, {}});
    missing.reading[0].freeBytes = 1;
    // A failed save is reported in two ways: sample returns it as text in its result, while
    // clearEvents throws.
    EXPECT_THROW(fresh.clearEvents(), EngineError);
    EXPECT_TRUE(fresh.history().events.empty());
    EXPECT_FALSE(exists(missing.path));
}

TEST(DriveMonitorStore, ResetBaselinesSilencesTheNextSample) {
    Store s;
    DriveMonitor monitor = s.monitor();
    monitor.sample(enabled());
    monitor.resetBaselines();
    // The reset also removes the latest reading, so a caller sees no drives until the next sample.
    EXPECT_TRUE(monitor.history().latest.empty());
    // The fall from 500 GB to one byte would pass both thresholds and change the level, so silence
    // can come only from the reset.
    s.reading[0].freeBytes = 1;
    EXPECT_TRUE(monitor.sample(enabled()).newEvents.empty());
}
