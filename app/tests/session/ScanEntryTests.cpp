// SPDX-License-Identifier: MIT
// The ways into a scan: the disk picker's volumes (from a fixture mount
// table through the real inventory) and the welcome page's start-up
// capacity and percentages.
#include <gtest/gtest.h>

#include <map>

#include "diskcore/volumes/SystemInventory.h"
#include "model/DiskPickerVolumes.h"
#include "model/StartupCapacity.h"

namespace zizarer {
namespace {

using diskcore::MountedVolumeInfo;

// The machine of the picker tests: its mount table, statvfs answers (1000
// bytes a block, so sizes read plainly) and block devices.
class FixtureVolumes : public diskcore::VolumeSource {
public:
    std::string table;
    // The volume holding this folder is the start-up one: "/home/me" lies under the "/home" mount,
    // so that mount wins over "/". A test moves the start-up row by changing only this field.
    std::string home = "/home/me";
    // Keyed by mount point as the inventory asks for it, with spaces already decoded. A mount
    // without an entry has no known sizes, and its row then says that capacity is unavailable.
    std::map<std::string, diskcore::FileSystemStats> stats;
    std::map<std::string, diskcore::BlockDeviceFacts> devices;  // by mount source

    std::optional<std::string> mountTable() const override { return table; }
    std::string homeDirectory() const override { return home; }
    // The second argument is ignored, so the answer comes straight from the map and no real file
    // system is asked.
    std::optional<diskcore::FileSystemStats> fileSystemStats(const std::string& mountPoint,
                                                             std::optional<double>) const override {
        auto it = stats.find(mountPoint);
        // The found value is wrapped in an optional because std::nullopt and a plain
        // FileSystemStats have no common type for the conditional.
        return it == stats.end() ? std::nullopt : std::optional(it->second);
    }
    // Looks up by the mount's source, not its mount point, so both mounts of /dev/sdc1 get the
    // same facts. Sources such as proc or tmpfs have no entry and give nullopt.
    std::optional<diskcore::BlockDeviceFacts> blockDevice(
        const diskcore::MountEntry& entry) const override {
        auto it = devices.find(entry.source);
        return it == devices.end() ? std::nullopt : std::optional(it->second);
    }

    // Registers a partition under its full device path. The path must begin with "/dev/", because
    // the name is cut out by position.
    void disk(const std::string& source, const std::string& label, bool removable = false) {
        diskcore::BlockDeviceFacts facts;
        // Drops the five characters of "/dev/", so "/dev/sdb1" becomes "sdb1". A source shorter
        // than five characters would make substr throw.
        facts.name = source.substr(5);
        facts.disk = facts.name;
        facts.label = label;
        facts.removable = removable;
        // The two flags move together here, so no fixture disk is removable without also being on
        // a hotplug bus, or the other way round.
        facts.hotplugBus = removable;
        devices[source] = facts;
    }
    // Takes decimal gigabytes: 100 GB is 100,000,000 blocks of 1000 bytes, or 100,000,000,000
    // bytes. The mount point must be spelled with real spaces, not with the table's escapes.
    void size(const std::string& mountPoint, uint64_t totalGB, uint64_t freeGB) {
        diskcore::FileSystemStats s;
        s.fragmentSize = 1000;
        s.blocks = totalGB * 1000000;
        s.blocksFree = freeGB * 1000000;
        // Equal to blocksFree, so no fixture volume has blocks reserved for the administrator.
        // That case is covered by the StartupCapacity tests.
        s.blocksAvailable = freeGB * 1000000;
        stats[mountPoint] = s;
    }
};

// Returns the machine by value, so a test can change its own copy without touching another's. The
// text follows the mountinfo layout, where a space in a path is the three-digit octal escape \040:
// "Disk\04010" is therefore "Disk 10", not a longer number.
FixtureVolumes fixtureMachine() {
    FixtureVolumes machine;
    machine.table =
        "21 27 0:20 / /proc rw,nosuid - proc proc rw\n"
        "25 27 0:25 / /run rw,nosuid - tmpfs tmpfs rw\n"
        "27 1 259:2 / / rw,relatime - ext4 /dev/nvme0n1p2 rw\n"
        "28 27 259:3 / /home rw,relatime - ext4 /dev/nvme0n1p3 rw\n"
        "29 27 259:1 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw\n"
        "31 27 7:3 / /snap/core22/1122 ro,nodev - squashfs /dev/loop3 ro\n"
        "32 25 8:17 / /run/media/me/Disk\\04010 rw,nosuid - vfat /dev/sdb1 rw\n"
        "33 27 0:50 / /mnt/nas rw,relatime - nfs4 server:/export/media rw\n"
        "35 27 0:52 / /mnt/remote rw,nosuid - fuse.sshfs me@host:/srv rw\n"
        "36 27 8:33 / /mnt/disk\\0402 rw,relatime - ext4 /dev/sdc1 rw\n"
        "37 27 8:49 / /mnt/archive rw,relatime - ext4 /dev/sdd1 rw\n"
        "38 27 8:50 / /mnt/Untitled rw,relatime - ext4 /dev/sdd2 rw\n"
        "39 27 0:54 / /tmp rw,nosuid - tmpfs tmpfs rw\n"
        "40 27 8:33 / /mnt/disk\\0402 rw,relatime - ext4 /dev/sdc1 rw\n";
    // A volume with no label takes its row name from the mount point: "/" becomes "File System"
    // and "/mnt/disk 2" becomes "disk 2". A label, as on the next line, takes precedence over
    // "home".
    machine.disk("/dev/nvme0n1p2", "");
    machine.disk("/dev/nvme0n1p3", "Zeta Home");
    machine.disk("/dev/nvme0n1p1", "EFI");
    // The one removable disk of the table, and so the one row with the external kind and the
    // filled external symbol.
    machine.disk("/dev/sdb1", "", true);
    machine.disk("/dev/sdc1", "");
    machine.disk("/dev/sdd1", "Archive");
    machine.disk("/dev/sdd2", "");
    // The mounts at /tmp and /mnt/Untitled get no size on purpose, which produces the two rows
    // without capacity figures.
    machine.size("/", 100, 40);
    machine.size("/home", 500, 200);
    machine.size("/run/media/me/Disk 10", 64, 60);
    machine.size("/mnt/disk 2", 2000, 1500);
    machine.size("/mnt/archive", 4000, 100);
    return machine;
}

// Compares whole rows, texts included, after the table has passed through mountedVolumes and then
// pickerVolumes. The names pin the order: "disk 2" precedes "Disk 10" although '1' sorts before
// '2', and "tmp" precedes "Untitled" although a capital sorts first by byte.
TEST(DiskPickerVolumes, FixtureMountTableGivesTheRowsInPickerOrder) {
    const FixtureVolumes machine = fixtureMachine();
    const auto rows = pickerVolumes(diskcore::SystemInventory::mountedVolumes(machine));

    struct Row {
        std::string path, name, kind, capacity, symbol;
    };
    // The start-up volume (the mount holding the home folder) first, whatever
    // its name; then by name, digits by value and case ignored; "/" is an
    // ordinary volume here. Pseudo, boot, snap, private tmpfs and network
    // mounts are left out (a tmpfs at /tmp holds the owner's files); the
    // twice-mounted disk gives one row.
    const std::vector<Row> expected{
        {"/home", "Zeta Home", "Startup data volume · readable files", "500 GB total · 200 GB free",
         "internaldrive.fill"},
        {"/mnt/archive", "Archive", "Local volume · readable files", "4 TB total · 100 GB free",
         "externaldrive"},
        {"/mnt/disk 2", "disk 2", "Local volume · readable files", "2 TB total · 1.5 TB free",
         "externaldrive"},
        {"/run/media/me/Disk 10", "Disk 10", "External volume · readable files",
         "64 GB total · 60 GB free", "externaldrive.fill"},
        {"/", "File System", "Local volume · readable files", "100 GB total · 40 GB free",
         "externaldrive"},
        {"/tmp", "tmp", "Local volume · readable files", "Capacity information unavailable", "externaldrive"},
        {"/mnt/Untitled", "Untitled", "Local volume · readable files",
         "Capacity information unavailable", "externaldrive"},
    };
    // Stops the test on a wrong count, since the loop below indexes expected by the position in
    // rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].path);
        EXPECT_EQ(rows[i].path, expected[i].path);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].kindLine(), expected[i].kind);
        EXPECT_EQ(rows[i].capacityDescription(), expected[i].capacity);
        EXPECT_EQ(rows[i].symbol(), expected[i].symbol);
        // Exactly the first row carries the start-up flag, so this also catches a second flagged
        // row further down.
        EXPECT_EQ(rows[i].isStartup, i == 0);
    }
}

// With the home folder at /srv/me and no mount at /srv, the nearest mount above it is "/". The row
// that stood fifth in the previous test moves to the front and its kind changes from local to
// start-up.
TEST(DiskPickerVolumes, HomeOnTheRootFileSystemMakesItTheStartupRow) {
    FixtureVolumes machine = fixtureMachine();
    machine.home = "/srv/me";
    const auto rows = pickerVolumes(diskcore::SystemInventory::mountedVolumes(machine));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().path, "/");
    EXPECT_EQ(rows.front().name, "File System");
    EXPECT_EQ(rows.front().kindLine(), "Startup data volume · readable files");
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](const PickerVolume& v) { return v.isStartup; }),
        1);
    // The root must be moved to the front, not added there while its ordinary row also stays in
    // the list.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const PickerVolume& v) { return v.path == "/"; }),
              1);
}

// Builds a record directly, past the inventory, with nothing but a mount point and a name. Tests
// then set only the fields that their case is about.
MountedVolumeInfo record(std::string mountPoint, std::string name) {
    MountedVolumeInfo volume;
    volume.mountPoint = std::move(mountPoint);
    volume.name = std::move(name);
    return volume;
}

// Seven records give four rows: the plain network mount, the system mount and the second listing
// of /mnt/big drop out. The rest follow the start-up row by name as big, Free, Share.
TEST(DiskPickerVolumes, RecordCases) {
    // A network mount that reports itself removable stays, as external.
    MountedVolumeInfo share = record("/mnt/share", "Share");
    share.isNetwork = true;
    share.isRemovable = true;
    MountedVolumeInfo nas = record("/mnt/nas", "NAS");
    nas.isNetwork = true;
    MountedVolumeInfo system = record("/sys/fs/cgroup", "cgroup");
    system.isSystem = true;
    MountedVolumeInfo totalOnly = record("/mnt/big", "");
    totalOnly.totalCapacity = 2000000000000;
    MountedVolumeInfo freeOnly = record("/mnt/free", "Free");
    freeOnly.availableCapacity = 3000000000;
    MountedVolumeInfo startup = record("/", "");
    startup.isStartupData = true;
    // Has the same mount point as totalOnly but another name. The first listing is kept, which is
    // why the row is called "big" and has a total.
    MountedVolumeInfo again = record("/mnt/big", "Second listing");

    const auto rows = pickerVolumes({share, nas, system, totalOnly, freeOnly, startup, again});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].path, "/");
    EXPECT_EQ(rows[0].name, "File System") << "an unnamed start-up volume";
    EXPECT_EQ(rows[1].name, "big") << "an unnamed volume shows its last path component";
    // With one of the two figures missing the text shows the other alone, without the separating
    // dot.
    EXPECT_EQ(rows[1].capacityDescription(), "2 TB total");
    EXPECT_EQ(rows[2].name, "Free");
    EXPECT_EQ(rows[2].capacityDescription(), "3 GB free");
    EXPECT_EQ(rows[3].name, "Share");
    EXPECT_EQ(rows[3].kindLine(), "External volume · readable files");
}

TEST(DiskPickerVolumes, AStartupRowIsAlwaysThere) {
    // No inventory at all (an unreadable mount table): "/" stands in.
    const auto none = pickerVolumes({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].path, "/");
    EXPECT_TRUE(none[0].isStartup);
    EXPECT_EQ(none[0].capacityDescription(), "Capacity information unavailable");

    // No flagged volume: the one mounted at "/" is the start-up row.
    MountedVolumeInfo other = record("/data", "Alpha");
    MountedVolumeInfo root = record("/", "Root");
    const auto rows = pickerVolumes({other, root});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, "/");
    EXPECT_TRUE(rows[0].isStartup);
    EXPECT_FALSE(rows[1].isStartup);
}

// The three names differ only in case and count as equal, so they stay in input order: "/b" before
// "/a" shows that the path does not break the tie. "/" takes the first place as the start-up row.
TEST(DiskPickerVolumes, EqualNamesKeepTheirOrder) {
    const auto rows = pickerVolumes(
        {record("/", "Root"), record("/b", "Same"), record("/a", "same"), record("/c", "SAME")});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].path, "/b");
    EXPECT_EQ(rows[2].path, "/a");
    EXPECT_EQ(rows[3].path, "/c");
    // A negative result means that the first name sorts earlier. Digit runs compare as numbers, so
    // 9 comes before 10, whereas a comparison by character would put "10" first.
    EXPECT_LT(compareVolumeNames("Disk 9", "disk 10"), 0);
    EXPECT_LT(compareVolumeNames("Archive", "disk 2"), 0);
}

// The used share is rounded up and the free share is what remains to 100, so the two cannot add up
// to 99 or 101. For 3 total and 2 available, used is 1/3, or 33.3, shown as 34, and free is 66.
TEST(StartupCapacity, Percentages) {
    struct Case {
        int64_t total, available;
        int used, free;
        double fraction;
    };
    for (const Case& c :
         {Case{100, 100, 0, 100, 0.0}, Case{100, 0, 100, 0, 1.0}, Case{1000, 333, 67, 33, 0.667},
          Case{8, 7, 13, 87, 0.125}, Case{8, 1, 88, 12, 0.875}, Case{3, 2, 34, 66, 1.0 / 3}}) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.available));
        // No separate free count is given, so used is total minus available.
        const StartupCapacity capacity{c.total, c.available};
        EXPECT_EQ(capacity.usedPercent(), c.used);
        EXPECT_EQ(capacity.availablePercent(), c.free);
        EXPECT_EQ(capacity.usedPercent() + capacity.availablePercent(), 100);
        EXPECT_DOUBLE_EQ(capacity.usedFraction(), c.fraction) << "the bar's fill is not rounded";
    }
}

// Blocks reserved for the administrator count neither as used nor as
// available: used is total − free, its share is of used + available, as df
// prints them (rounded up).
TEST(StartupCapacity, ReservedBlocksAsDfCountsThem) {
    // For 1000 total, 300 available and 800 free, used is 200 and its share is 200 / (200 + 300) =
    // 40 percent. Without a free count used is 700, and 700 / (700 + 300) = 70. With 0 used and 0
    // available the divisor would be zero, and the answer is 100.
    struct Case {
        int64_t total, available;
        std::optional<int64_t> free;
        int64_t used;
        int percent;
    } cases[] = {
        {1000, 300, 800, 200, 40},
        {1000, 300, std::nullopt, 700, 70},
        {1000, 0, 1000, 0, 100},  // everything reserved: nothing to write
        {1000, 300, 299, 700, 70},  // a free count below available is not believed
    };
    for (const Case& c : cases) {
        const auto capacity = StartupCapacity::validated(c.total, c.available, c.free);
        ASSERT_TRUE(capacity);
        EXPECT_EQ(capacity->used(), c.used) << c.total << "/" << c.available;
        EXPECT_EQ(capacity->usedPercent(), c.percent) << c.total << "/" << c.available;
    }
    // The same figures as the first case, now taken from a volume record, to show that fromVolumes
    // passes the free count on.
    MountedVolumeInfo home;
    home.mountPoint = "/home";
    home.isStartupData = true;
    home.totalCapacity = 1000;
    home.availableCapacity = 300;
    home.freeCapacity = 800;
    EXPECT_EQ(StartupCapacity::fromVolumes({home}), (StartupCapacity{1000, 300, 800}));
}

// The volume is chosen first and its figures are checked afterwards. If the check fails the answer
// is nullopt, and no other volume is tried.
TEST(StartupCapacity, ChoiceOfVolume) {
    auto volume = [](std::string mountPoint, bool startup, std::optional<int64_t> total,
                     std::optional<int64_t> available) {
        MountedVolumeInfo v;
        v.mountPoint = std::move(mountPoint);
        v.isStartupData = startup;
        v.totalCapacity = total;
        v.availableCapacity = available;
        return v;
    };
    struct Case {
        const char* what;
        std::vector<MountedVolumeInfo> volumes;
        std::optional<StartupCapacity> expected;
    };
    // Sound figures need a total above zero and an available count from 0 up to and including the
    // total: 10 of 10 passes, while 11 of 10 and -1 of 10 do not.
    const std::vector<Case> cases{
        {"two flagged volumes: the first wins",
         {volume("/a", true, 100, 10), volume("/b", true, 200, 20)},
         StartupCapacity{100, 10}},
        {"no flagged volume: the one at /",
         {volume("/x", false, 50, 5), volume("/", false, 300, 30)},
         StartupCapacity{300, 30}},
        {"the flagged volume lacks a total: none, even with a good /",
         {volume("/", false, 300, 30), volume("/home", true, std::nullopt, 10)},
         std::nullopt},
        {"the flagged volume reports more free than total: none",
         {volume("/", false, 300, 30), volume("/home", true, 10, 11)},
         std::nullopt},
        {"negative free: none", {volume("/", true, 10, -1)}, std::nullopt},
        {"zero total: none", {volume("/", true, 0, 0)}, std::nullopt},
        {"nothing flagged and nothing at /", {volume("/x", false, 10, 1)}, std::nullopt},
        {"all free is valid", {volume("/", true, 10, 10)}, StartupCapacity{10, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartupCapacity::fromVolumes(c.volumes), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zizarer
