// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "diskcore/foundation/Paths.h"
#include "diskcore/volumes/SystemInventory.h"
#include "support/TestFiles.h"

using namespace diskcore;

namespace {

std::string fixture(const std::string& name) {
    return test::readFixture(std::string(ZIZARER_VOLUME_FIXTURES) + "/" + name);
}

// Answers from maps; a network mount listed in `hanging` behaves like a dead
// mount that never answers within its time limit.
class FakeVolumeSource : public VolumeSource {
public:
    // Left unset, it means that the mount table could not be read.
    std::optional<std::string> table;
    std::string home;
    std::map<std::string, FileSystemStats> stats;
    std::map<std::string, BlockDeviceFacts> devices;  // by mount source
    std::set<std::string> hanging;
    // Mutable because the const stat call below records into it. A missing key means the mount was
    // not asked about; a key with an empty value means it was asked without a time limit.
    mutable std::map<std::string, std::optional<double>> statCalls;

    std::optional<std::string> mountTable() const override { return table; }
    std::string homeDirectory() const override { return home; }
    std::optional<FileSystemStats> fileSystemStats(const std::string& mountPoint,
                                                   std::optional<double> timeLimit) const override {
        // Recorded before the hanging check, so the limit given to a dead mount can still be
        // looked at.
        statCalls[mountPoint] = timeLimit;
        // Returns at once instead of waiting: what the inventory gets is the same empty answer
        // that an expired limit would give.
        if (hanging.count(mountPoint) > 0) {
            return std::nullopt;
        }
        auto it = stats.find(mountPoint);
        // The found value is wrapped so that both branches convert to one optional type. A mount
        // without an entry looks like a failed stat.
        return it == stats.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<BlockDeviceFacts> blockDevice(const MountEntry& entry) const override {
        // Looks only at the mount source and ignores the device number, so a mount without an
        // entry here has no block device.
        auto it = devices.find(entry.source);
        return it == devices.end() ? std::nullopt : std::optional(it->second);
    }
};

// Sets the names only; encryption, loop and removable flags keep their defaults until the caller
// changes them.
BlockDeviceFacts disk(std::string name, std::string diskName, std::string label = "") {
    BlockDeviceFacts facts;
    facts.name = std::move(name);
    facts.disk = std::move(diskName);
    facts.label = std::move(label);
    return facts;
}

FakeVolumeSource fixtureMachine() {
    FakeVolumeSource source;
    source.table = fixture("mountinfo.txt");
    source.home = "/home/me";
    source.devices["/dev/nvme0n1p2"] = disk("nvme0n1p2", "nvme0n1");
    BlockDeviceFacts home = disk("dm-1", "dm-1", "Home");
    home.encrypted = true;
    source.devices["/dev/mapper/home"] = home;
    source.devices["/dev/nvme0n1p1"] = disk("nvme0n1p1", "nvme0n1", "EFI");
    BlockDeviceFacts snap = disk("loop3", "loop3");
    snap.isLoop = true;
    source.devices["/dev/loop3"] = snap;
    BlockDeviceFacts stick = disk("sdb1", "sdb", "STICK");
    stick.removable = true;
    stick.hotplugBus = true;
    source.devices["/dev/sdb1"] = stick;
    BlockDeviceFacts iso = disk("loop5", "loop5");
    iso.isLoop = true;
    source.devices["/dev/loop5"] = iso;
    source.devices["/dev/sdc1"] = disk("sdc1", "sdc");
    source.devices["/dev/vda"] = disk("vda", "vda");
    // Counts are in units of the first number. For /home below, 2000 and 800 units of 4096 bytes
    // come back as total and available capacity; the third number, 900, is not the one reported as
    // available.
    source.stats["/"] = FileSystemStats{4096, 1000, 600, 500, 100, 50, false};
    // The last two counts are file nodes. They contradict each other here on purpose: 20 free out
    // of 10.
    source.stats["/home"] = FileSystemStats{4096, 2000, 900, 800, 10, 20, false};
    // A total of 0 file nodes means that the file system does not count them, so it has to come
    // out as unknown.
    source.stats["/tmp"] = FileSystemStats{4096, 10, 10, 10, 0, 0, false};
    // One file node and none free: a real zero, which must not be mistaken for an unknown count.
    source.stats["/mnt/Disk 10"] = FileSystemStats{2048, 5, 0, 0, 1, 0, true};
    source.hanging = {"/mnt/nas"};
    return source;
}

// The result refers into the given vector, so the vector has to outlive it. A missing mount
// throws, which fails the test with the mount point in the message.
const MountedVolumeInfo& at(const std::vector<MountedVolumeInfo>& volumes,
                            const std::string& mountPoint) {
    for (const MountedVolumeInfo& v : volumes) {
        if (v.mountPoint == mountPoint) {
            return v;
        }
    }
    throw std::runtime_error("no volume at " + mountPoint);
}

}  // namespace

TEST(SystemInventory, FixtureMachineInSortOrder) {
    FakeVolumeSource source = fixtureMachine();
    std::vector<MountedVolumeInfo> volumes = SystemInventory::mountedVolumes(source);
    std::vector<std::string> points;
    for (const MountedVolumeInfo& v : volumes) {
        points.push_back(v.mountPoint);
    }
    // The order goes by volume name, not by path. "/" is called "File System" and so falls between
    // "Disk 9" and "tmp". The stick is called "STICK" after its label and follows "remote", which
    // shows that case is ignored.
    std::vector<std::string> expected{
        "/home",
        // internal user volumes
        "/mnt/Disk 9", "/", "/tmp",
        // other user volumes
        "/mnt/Disk 10", "/mnt/nas", "/mnt/remote", "/run/media/me/My Stick",
        // system volumes, by name
        "/boot/efi"};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(std::count_if(volumes.begin(), volumes.end(),
                            [](const auto& v) { return v.isStartupData; }),
              1);
}

TEST(SystemInventory, StartupVolumeRecord) {
    auto volumes = SystemInventory::mountedVolumes(fixtureMachine());
    const MountedVolumeInfo& home = volumes.front();
    EXPECT_EQ(home.name, "Home");
    EXPECT_EQ(home.fsType, "ext4");
    EXPECT_EQ(home.bsdName, "dm-1");
    EXPECT_TRUE(home.isStartupData);
    EXPECT_FALSE(home.isSystem);
    EXPECT_TRUE(home.isInternal);
    EXPECT_EQ(home.isEncrypted, true);
    EXPECT_EQ(home.totalCapacity, 2000 * 4096);
    EXPECT_EQ(home.availableCapacity, 800 * 4096);
    EXPECT_EQ(home.importantAvailableCapacity, std::nullopt);
    // Purgeable space is the difference of two figures, and the second one is missing here, so
    // there is no result rather than 0.
    EXPECT_EQ(home.purgeableCapacity(), std::nullopt);
    EXPECT_EQ(home.apfsContainer, std::nullopt);
    // More free than total file nodes: the total only.
    EXPECT_EQ(home.inodeTotal, 10u);
    // 20 free of 10 cannot be right, so the free count is dropped and the total of 10 is kept.
    EXPECT_EQ(home.inodeFree, std::nullopt);

    const MountedVolumeInfo& root = at(volumes, "/");
    EXPECT_EQ(root.name, "File System");
    EXPECT_FALSE(root.isSystem);
    EXPECT_EQ(root.inodeTotal, 100u);
    EXPECT_EQ(root.inodeFree, 50u);
    // A block device without encryption gives a definite false. Compare /mnt/nas, which has no
    // block device and gives no answer.
    EXPECT_EQ(root.isEncrypted, false);
}

TEST(SystemInventory, FlagsOfOtherVolumes) {
    // Kept in a variable because the stat calls it records are read at the end of the test.
    FakeVolumeSource source = fixtureMachine();
    auto volumes = SystemInventory::mountedVolumes(source);

    const MountedVolumeInfo& stick = at(volumes, "/run/media/me/My Stick");
    // The label wins over the last part of the mount point, which would be "My Stick".
    EXPECT_EQ(stick.name, "STICK");
    EXPECT_TRUE(stick.isRemovable);
    EXPECT_TRUE(stick.isEjectable);
    EXPECT_FALSE(stick.isInternal);
    EXPECT_FALSE(stick.isSystem);
    EXPECT_EQ(stick.fsDisplayName(), "FAT");

    const MountedVolumeInfo& iso = at(volumes, "/mnt/Disk 10");
    EXPECT_TRUE(iso.isDiskImage);
    EXPECT_TRUE(iso.isReadOnly);
    EXPECT_FALSE(iso.isInternal);
    EXPECT_EQ(iso.inodeTotal, 1u);
    EXPECT_EQ(iso.inodeFree, 0u);

    // Listed twice: one record, with the data of the later mount.
    const MountedVolumeInfo& nas = at(volumes, "/mnt/nas");
    EXPECT_EQ(nas.fsType, "cifs");
    // No block device is known for the share, so the mount source takes the place of the device
    // name.
    EXPECT_EQ(nas.bsdName, "//server/share");
    EXPECT_TRUE(nas.isNetwork);
    EXPECT_FALSE(nas.isInternal);
    EXPECT_EQ(nas.totalCapacity, std::nullopt);  // it never answered
    EXPECT_EQ(nas.isEncrypted, std::nullopt);

    const MountedVolumeInfo& tmp = at(volumes, "/tmp");
    EXPECT_FALSE(tmp.isSystem);
    EXPECT_TRUE(tmp.isInternal);
    EXPECT_EQ(tmp.inodeTotal, std::nullopt);
    EXPECT_EQ(tmp.bsdName, "tmpfs");
    EXPECT_TRUE(at(volumes, "/boot/efi").isSystem);

    // Network and FUSE mounts are statted with a time limit, autofs never.
    EXPECT_EQ(source.statCalls.at("/mnt/nas"), SystemInventory::kNetworkStatTimeLimit);
    EXPECT_EQ(source.statCalls.at("/mnt/remote"), SystemInventory::kNetworkStatTimeLimit);
    // at() would throw if "/" had not been statted, so this shows both that the call was made and
    // that it had no time limit. For /mnt/auto count() is used, as no key may exist there.
    EXPECT_EQ(source.statCalls.at("/"), std::nullopt);
    EXPECT_EQ(source.statCalls.count("/mnt/auto"), 0u);
}

TEST(SystemInventory, NoMountTableNoVolumes) {
    FakeVolumeSource source;
    // An unreadable mount table gives an empty list and no error, although other code expects a
    // start-up volume at the front of a filled list.
    EXPECT_TRUE(SystemInventory::mountedVolumes(source).empty());
}

TEST(SystemInventory, StartupDataPathTable) {
    std::vector<std::string> points{"/", "/home", "/home/me/data", "/homework"};
    struct Case {
        std::string home, startup;
    } cases[] = {
        {"/home/me", "/home"},
        {"/home/me/data/x", "/home/me/data"},
        {"/homework/me", "/homework"},
        {"/root", "/"},
        {"", "/"},
        {"relative/home", "/"},
        {"/home/./me/../me", "/home"},
    };
    for (const Case& c : cases) {
        // The longest mount point that holds the home wins: /home/me/data/x goes to /home/me/data
        // and not to /home. Whole path parts count, so /homework/me is not below /home. Dots are
        // resolved first, and an empty or relative home falls back to "/".
        EXPECT_EQ(SystemInventory::startupDataPath(points, c.home), c.startup) << c.home;
    }
    // The fallback "/" is returned even when it is not among the given points.
    EXPECT_EQ(SystemInventory::startupDataPath({}, "/home/me"), "/");
}

TEST(SystemInventory, UserVolumeTable) {
    struct Case {
        std::string point, kind;
        bool user;
    } cases[] = {
        {"/", "ext4", true},
        {"/home", "btrfs", true},
        {"/media/me/usb", "vfat", true},
        {"/run/media/me/usb", "exfat", true},
        {"/run/media", "ext4", false},
        {"/run/user/1000/doc", "fuse.portal", false},
        {"/run/user/1000", "ext4", false},
        {"/boot", "ext4", false},
        {"/bootstrap", "ext4", true},
        {"/devices", "xfs", true},
        {"/dev/shm", "tmpfs", false},
        {"/tmp", "tmpfs", true},
        {"/var/tmp/x", "tmpfs", true},
        {"/mnt/ram", "tmpfs", false},
        {"/etc/resolv.conf", "ext4", false},
        {"/snap/core/1", "squashfs", false},
        {"/mnt/x", "overlay", false},
        {"/sys/kernel/debug", "debugfs", false},
        {"/mnt/nas", "nfs4", true},
    };
    for (const Case& c : cases) {
        // Both place and type can rule a mount out. /run/media itself is refused, but mounts below
        // it are accepted; /bootstrap and /devices pass because /boot and /dev match only as whole
        // path parts. A tmpfs passes at /tmp and below /var/tmp, but not at /mnt/ram.
        EXPECT_EQ(SystemInventory::isUserVolume(c.point, c.kind), c.user) << c.point;
    }
}

TEST(SystemInventory, ApfsContainerNameTable) {
    struct Case {
        std::string kind, bsd;
        std::optional<std::string> container;
    } cases[] = {
        {"apfs", "disk3s1s1", "disk3"},    {"apfs", "disk12s5", "disk12"},
        {"apfs", "disk", std::nullopt},    {"apfs", "diskX1", std::nullopt},
        {"APFS", "disk3s1", std::nullopt}, {"hfs", "disk3s1", std::nullopt},
        {"apfs", "sda1", std::nullopt},    {"apfs", "disk7", "disk7"},
    };
    for (const Case& c : cases) {
        // The container is "disk" with the digits right after it, and the rest is cut off:
        // disk12s5 gives disk12. There is no container without digits, for another device name, or
        // for a type that is not exactly "apfs" in lower case.
        EXPECT_EQ(SystemInventory::apfsContainerName(c.kind, c.bsd), c.container) << c.bsd;
    }
}

TEST(SystemInventory, VolumeNames) {
    EXPECT_EQ(SystemInventory::volumeName("/mnt/x", "Backup"), "Backup");
    EXPECT_EQ(SystemInventory::volumeName("/mnt/Disk 9", ""), "Disk 9");
    EXPECT_EQ(SystemInventory::volumeName("/", ""), "File System");
    // The byte 0xFF is not valid UTF-8. It is replaced by the three bytes of U+FFFD, so the name
    // stays valid text.
    EXPECT_EQ(SystemInventory::volumeName("/mnt/bad\xFF", ""), "bad\xEF\xBF\xBD");
}

TEST(SystemInventory, SortRanksThenNumericNames) {
    // The mount point is made from the name, so the sorted order can be read from the mount points
    // alone.
    auto make = [](std::string name, bool startup, bool system, bool internal) {
        MountedVolumeInfo v;
        v.name = std::move(name);
        v.mountPoint = "/" + v.name;
        v.isStartupData = startup;
        v.isSystem = system;
        v.isInternal = internal;
        return v;
    };
    std::vector<MountedVolumeInfo> volumes{
        make("aaa", false, true, true),        make("Disk 10", false, false, true),
        make("External", false, false, false), make("zzz", true, false, false),
        make("Disk 9", false, false, true),    make("disk 9", false, false, true),
        make("Aardvark", false, false, false)};
    // This entry and "Disk 9" differ only in case. A mount point of its own shows clearly where
    // each of the two lands.
    volumes[5].mountPoint = "/second";
    SystemInventory::sort(volumes);
    std::vector<std::string> order;
    for (const auto& v : volumes) {
        order.push_back(v.mountPoint);
    }
    // Rank comes before name: "zzz" leads as the start-up volume although it is external, and
    // "aaa" is last as a system volume although it is internal. Within a rank digits compare as
    // numbers, so 9 comes before 10.
    EXPECT_EQ(order, (std::vector<std::string>{"/zzz", "/Disk 9", "/second", "/Disk 10",
                                               "/Aardvark", "/External", "/aaa"}));
}

namespace {

// No stats are set, so stat calls come back empty for this machine. Its volumes are still expected
// in the list, which means that an unanswered stat does not remove a mount.
FakeVolumeSource desktopMachine() {
    FakeVolumeSource source;
    source.table = fixture("mountinfo-desktop.txt");
    source.home = "/home/me";
    source.devices["/dev/nvme0n1p2"] = disk("nvme0n1p2", "nvme0n1");
    source.devices["/dev/nvme0n1p1"] = disk("nvme0n1p1", "nvme0n1", "EFI");
    // Only the removable flag is set here, unlike the stick of the other machine, which is on a
    // hotplug bus as well.
    BlockDeviceFacts stick = disk("sdb1", "sdb", "BACKUP");
    stick.removable = true;
    source.devices["/dev/sdb1"] = stick;
    BlockDeviceFacts snap = disk("loop4", "loop4");
    snap.isLoop = true;
    source.devices["/dev/loop4"] = snap;
    return source;
}

std::vector<std::string> mountPoints(const std::vector<MountedVolumeInfo>& volumes) {
    std::vector<std::string> points;
    for (const MountedVolumeInfo& v : volumes) {
        points.push_back(v.mountPoint);
    }
    // Sorted by plain bytes, so the comparisons below test which volumes are listed and not the
    // order in which they are shown.
    std::sort(points.begin(), points.end());
    return points;
}

}  // namespace

// Every list of volumes (the Dashboard, the disk picker, the welcome page,
// the drive monitor) shows the file systems the owner stores files on, as
// `df -x tmpfs -x devtmpfs` does: no pseudo file system, no private tmpfs,
// no container runtime's mounts, nothing under /run or /sys.
TEST(StorageVolumes, OnlyFileSystemsTheOwnerStoresFilesOnAreListed) {
    EXPECT_EQ(mountPoints(SystemInventory::mountedVolumes(desktopMachine())),
              (std::vector<std::string>{"/", "/boot/efi", "/home/me/ramdisk", "/mnt/nas", "/mnt/rclone",
                                        "/mnt/shared", "/run/media/me/BACKUP", "/srv/tank", "/tmp",
                                        "/var/tmp/build"}));
    // "Disk 10" stands before "Disk 9" because of the byte order of mountPoints(); the display
    // order tested above is the other way round.
    EXPECT_EQ(mountPoints(SystemInventory::mountedVolumes(fixtureMachine())),
              (std::vector<std::string>{"/", "/boot/efi", "/home", "/mnt/Disk 10", "/mnt/Disk 9", "/mnt/nas",
                                        "/mnt/remote", "/run/media/me/My Stick", "/tmp"}));

    // A container's overlay root holds the owner's files; its bind-mounted
    // hosts files and private /dev do not.
    FakeVolumeSource container;
    container.table = fixture("mountinfo-container.txt");
    container.home = "/root";
    container.devices["/dev/vda1"] = disk("vda1", "vda");
    const auto inside = SystemInventory::mountedVolumes(container);
    // An overlay is accepted here because it is the root; the rule table below refuses one at
    // another place.
    EXPECT_EQ(mountPoints(inside), (std::vector<std::string>{"/", "/workspace"}));
    // The home /root has no mount of its own, so the start-up volume is the root mount.
    EXPECT_TRUE(at(inside, "/").isStartupData);
}

TEST(StorageVolumes, ScratchMemoryFileSystemsAreUserVolumes) {
    const auto volumes = SystemInventory::mountedVolumes(desktopMachine());
    for (const char* point : {"/tmp", "/var/tmp/build", "/home/me/ramdisk"}) {
        EXPECT_FALSE(at(volumes, point).isSystem) << point;
    }
    // A system volume is still listed. The flag moves it to the end of the order but does not hide
    // it.
    EXPECT_TRUE(at(volumes, "/boot/efi").isSystem);
    EXPECT_FALSE(at(volumes, "/srv/tank").isSystem);
    EXPECT_EQ(at(volumes, "/mnt/nas").fsType, "nfs4") << "the automount point shows what it mounted";
}

TEST(StorageVolumes, StorageMountRuleTable) {
    // The third field tells whether a block device lies behind the mount, the fourth whether the
    // mount is expected in the list.
    struct Case {
        std::string point, kind;
        bool block;
        bool listed;
    } cases[] = {
        {"/", "overlay", false, true},
        {"/home", "btrfs", true, true},
        {"/home/me", "ext4", true, true},  // the start-up data volume
        {"/var/lib/docker/overlay2/x/merged", "overlay", false, false},
        {"/sys/fs/cgroup/memory", "cgroup", false, false},
        {"/proc/sys/fs/binfmt_misc", "binfmt_misc", false, false},
        {"/dev", "devtmpfs", false, false},
        {"/dev/shm", "tmpfs", false, false},
        {"/run/user/1000", "tmpfs", false, false},
        {"/run/media/me/stick", "vfat", true, true},
        {"/run/media", "ext4", true, false},
        {"/run/mount/data", "ext4", true, false},
        {"/tmp", "tmpfs", false, true},
        {"/tmpdata", "tmpfs", false, false},
        {"/var/tmp", "tmpfs", false, true},
        {"/home/me/cache", "tmpfs", false, true},
        {"/home/other", "tmpfs", false, false},
        {"/mnt/ram", "ramfs", false, false},
        {"/media/me/usb", "exfat", true, true},
        {"/mnt/nas", "cifs", false, true},
        {"/mnt/box", "fuse.sshfs", false, true},
        {"/mnt/tank", "zfs", false, true},
        {"/mnt/auto", "autofs", false, false},
        {"/mnt/cd", "iso9660", true, true},
        {"/mnt/unknown", "weirdfs", false, false},
        {"/snap/core/1", "squashfs", true, false},
        {"/etc/hosts", "ext4", true, false},
        {"/boot", "ext4", true, true},
    };
    for (const Case& c : cases) {
        // The last two arguments are the start-up mount and the home folder. Below the home a
        // tmpfs is listed, as at /home/me/cache, but not at /home/other or /tmpdata. Network, FUSE
        // and zfs mounts need no block device, while weirdfs without one is refused. A block
        // device alone is not enough either: /run/mount/data, /etc/hosts and the snap image stay
        // out. /boot is listed here although isUserVolume refuses it.
        EXPECT_EQ(SystemInventory::isStorageMount(c.point, c.kind, c.block, "/home/me", "/home/me"), c.listed)
            << c.point << " (" << c.kind << ")";
    }
    // The mount holding the home is listed wherever it lies.
    EXPECT_TRUE(SystemInventory::isStorageMount("/run/homes", "tmpfs", false, "/run/homes", "/run/homes/me"));
}
