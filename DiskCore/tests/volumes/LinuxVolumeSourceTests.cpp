// SPDX-License-Identifier: MIT
// The Linux reads against fixture /proc, /sys and /dev trees, and the live
// machine's inventory.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>

#include "diskcore/foundation/Paths.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/volumes/LinuxVolumeSource.h"
#include "diskcore/volumes/SystemInventory.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// A small machine: an NVMe disk with a LUKS volume holding LVM, a USB stick
// with a label, and a loop device.
struct FixtureTree {
    // source() hands out paths inside this folder, so the tree has to stay alive for as long as a
    // source made from it is asked anything.
    test::TempDir dir;

    FixtureTree() {
        // Paths below the fixture's sys folder, as sysfs links name them.
        const std::string usbDisk =
            "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
            "target6:0:0/6:0:0:0/block/sdb";
        dir.write("sys/" + usbDisk + "/removable", "1\n");
        dir.write("sys/" + usbDisk + "/queue/rotational", "0\n");
        // The model is padded with blanks and ends in a newline; the tests expect "Flash Disk", so
        // the reader has to trim it.
        dir.write("sys/" + usbDisk + "/device/model", "Flash Disk      \n");
        // A partition's folder lies inside its disk's folder. The removable, rotational and model
        // files exist only one level up, so facts about sdb1 have to be fetched from its parent
        // sdb.
        dir.write("sys/" + usbDisk + "/sdb1/partition", "1\n");
        // This path has no usb part, unlike the stick's, and the disk and partition names differ
        // by "p3" rather than by a bare digit, so cutting digits off the name would not give the
        // disk.
        const std::string nvme = "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
        dir.write("sys/" + nvme + "/removable", "0\n");
        dir.write("sys/" + nvme + "/queue/rotational", "0\n");
        dir.write("sys/" + nvme + "/nvme0n1p3/partition", "3\n");
        // Only dm-0 carries the CRYPT- prefix. The volume mounted at /home is dm-1, whose own uuid
        // begins with LVM-, so its encryption shows only by following the slaves folder down to
        // dm-0.
        dir.write("sys/devices/virtual/block/dm-0/dm/uuid", "CRYPT-LUKS2-abc-luks\n");
        dir.write("sys/devices/virtual/block/dm-0/removable", "0\n");
        dir.write("sys/devices/virtual/block/dm-1/dm/uuid", "LVM-xyz\n");
        dir.write("sys/devices/virtual/block/dm-1/removable", "0\n");
        dir.mkdir("sys/devices/virtual/block/dm-1/slaves");
        // The target is relative to the slaves folder: two steps up lead to virtual/block, where
        // dm-0 lies beside dm-1.
        dir.symlink("../../dm-0", "sys/devices/virtual/block/dm-1/slaves/dm-0");
        dir.write("sys/devices/virtual/block/loop2/removable", "0\n");
        dir.write("sys/devices/virtual/block/loop2/loop/backing_file", "/home/me/disk.img\n");

        dir.mkdir("sys/class/block");
        dir.symlink("../../" + usbDisk, "sys/class/block/sdb");
        dir.symlink("../../" + usbDisk + "/sdb1", "sys/class/block/sdb1");
        dir.symlink("../../" + nvme, "sys/class/block/nvme0n1");
        dir.symlink("../../" + nvme + "/nvme0n1p3", "sys/class/block/nvme0n1p3");
        for (std::string dm : {"dm-0", "dm-1", "loop2"}) {
            dir.symlink("../../devices/virtual/block/" + dm, "sys/class/block/" + dm);
        }
        dir.mkdir("sys/dev/block");
        // The single entry by device number. Other numbers, such as 0:40 of the tmpfs mount, find
        // nothing here.
        dir.symlink("../../" + usbDisk + "/sdb1", "sys/dev/block/8:17");

        // The nodes are empty regular files: enough for a path to resolve, but with no file system
        // inside from which a UUID could be read.
        for (std::string node : {"sdb1", "nvme0n1p3", "dm-0", "dm-1", "loop2"}) {
            dir.write("dev/" + node, "");
        }
        dir.mkdir("dev/mapper");
        dir.symlink("../dm-1", "dev/mapper/vg-home");
        dir.mkdir("dev/disk/by-label");
        // The link name holds the four characters \x20 and not a blank, the way udev writes it, so
        // the label has to be decoded to "My Stick".
        dir.symlink("../../sdb1", "dev/disk/by-label/My\\x20Stick");
        dir.mkdir("dev/disk/by-uuid");
        dir.symlink("../../sdb1", "dev/disk/by-uuid/1234-ABCD");
        dir.symlink("../../dm-1", "dev/disk/by-uuid/f00d");

        // Five mounts, each with its own way to a device: a plain node, a mapper link, a source
        // that names no node, a loop device and no device at all. Blanks in mount points are
        // written as \040, unlike the \x20 of the link names above.
        dir.write("proc/self/mountinfo",
                  "27 1 259:3 / / rw - ext4 /dev/nvme0n1p3 rw\n"
                  "28 27 254:1 / /home rw - ext4 /dev/mapper/vg-home rw\n"
                  "29 27 8:17 / /media/me/My\\040Stick rw - vfat /dev/root rw\n"
                  "30 27 7:2 / /mnt/image ro - iso9660 /dev/loop2 ro\n"
                  "31 27 0:40 / /tmp rw - tmpfs tmpfs rw\n");
    }

    LinuxVolumeSource source() const {
        return LinuxVolumeSource(
            {.proc = dir.path("proc"), .sys = dir.path("sys"), .dev = dir.path("dev")});
    }
};

// Fills just the two fields the lookup is tested with. With device left at 0 a source has to be
// found by its path, as the tree holds no 0:0 link.
MountEntry entry(std::string source, uint64_t device = 0) {
    MountEntry e;
    e.source = std::move(source);
    e.device = device;
    return e;
}

}  // namespace

TEST(LinuxVolumeSource, ReadsTheMountTable) {
    FixtureTree tree;
    auto table = tree.source().mountTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(MountInfo::parse(*table).size(), 5u);
    // A missing proc folder gives no table at all, which callers can tell apart from a table
    // without mounts.
    EXPECT_EQ(LinuxVolumeSource({.proc = tree.dir.path("nowhere")}).mountTable(), std::nullopt);
}

TEST(LinuxVolumeSource, UsbPartitionWithLabel) {
    FixtureTree tree;
    // The by-uuid link leads to dev/sdb1, and the device name is taken from where the link ends,
    // not from the path that was asked for.
    auto facts = tree.source().blockDevice(entry("/dev/disk/by-uuid/1234-ABCD"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->name, "sdb1");
    EXPECT_EQ(facts->disk, "sdb");
    EXPECT_TRUE(facts->removable);
    EXPECT_TRUE(facts->hotplugBus);
    EXPECT_EQ(facts->rotational, false);
    EXPECT_EQ(facts->model, "Flash Disk");
    EXPECT_EQ(facts->label, "My Stick");
    EXPECT_EQ(facts->uuid, "1234-ABCD");
    EXPECT_FALSE(facts->encrypted);
    EXPECT_FALSE(facts->isLoop);

    // "/dev/root" is no node: the device numbers lead to the same partition.
    auto byNumbers = tree.source().blockDevice(entry("/dev/root", makedev(8, 17)));
    ASSERT_TRUE(byNumbers);
    // Major 8 and minor 17 form the link name 8:17 below sys/dev/block, and that link ends in the
    // sdb1 folder.
    EXPECT_EQ(byNumbers->name, "sdb1");
}

TEST(LinuxVolumeSource, EncryptionBelowLvmAndLoopImages) {
    FixtureTree tree;
    auto home = tree.source().blockDevice(entry("/dev/mapper/vg-home"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->name, "dm-1");
    // dm-1 has no partition file and no disk folder above it, so it counts as its own disk.
    EXPECT_EQ(home->disk, "dm-1");
    // The way to this answer is vg-home, then dm-1, then slaves/dm-0, whose uuid begins with
    // CRYPT-.
    EXPECT_TRUE(home->encrypted);
    EXPECT_FALSE(home->hotplugBus);
    EXPECT_EQ(home->uuid, "f00d");
    EXPECT_EQ(home->label, "");

    auto nvme = tree.source().blockDevice(entry("/dev/nvme0n1p3"));
    ASSERT_TRUE(nvme);
    EXPECT_EQ(nvme->disk, "nvme0n1");
    EXPECT_FALSE(nvme->encrypted);
    EXPECT_FALSE(nvme->removable);

    auto loop = tree.source().blockDevice(entry("/dev/loop2"));
    ASSERT_TRUE(loop);
    EXPECT_TRUE(loop->isLoop);

    // Neither the word tmpfs nor the number 0:40 leads to a block device, so there are no facts
    // rather than a record with empty fields.
    EXPECT_EQ(tree.source().blockDevice(entry("tmpfs", makedev(0, 40))), std::nullopt);
    EXPECT_EQ(tree.source().blockDevice(entry("server:/export")), std::nullopt);
    // A source that climbs out of /dev is not followed.
    EXPECT_EQ(tree.source().blockDevice(entry("/dev/../sdb1")), std::nullopt);
}

TEST(LinuxVolumeSource, FixtureTreeDrivesTheWholeInventory) {
    FixtureTree tree;
    // Home is the real one, so the start-up volume depends on this machine;
    // look at what does not.
    auto volumes = SystemInventory::mountedVolumes(tree.source());
    // One volume for each line of the mount table; /tmp is kept although it is a tmpfs.
    ASSERT_EQ(volumes.size(), 5u);
    for (const auto& v : volumes) {
        if (v.mountPoint == "/media/me/My Stick") {
            EXPECT_EQ(v.name, "My Stick");
            EXPECT_EQ(v.bsdName, "sdb1");
            EXPECT_FALSE(v.isInternal);
            EXPECT_TRUE(v.isEjectable);
        } else if (v.mountPoint == "/mnt/image") {
            EXPECT_TRUE(v.isDiskImage);
            EXPECT_TRUE(v.isReadOnly);
        } else if (v.mountPoint == "/home") {
            EXPECT_EQ(v.isEncrypted, true);
        } else if (v.mountPoint == "/tmp") {
            // Without a block device encryption is unknown, which is kept apart from a plain "not
            // encrypted". The name then falls back to the mount source.
            EXPECT_EQ(v.isEncrypted, std::nullopt);
            EXPECT_EQ(v.bsdName, "tmpfs");
        }
    }
}

TEST(LinuxVolumeSource, UuidFromTheFileSystemWhereUdevMadeNoLink) {
    FixtureTree tree;
    // The node is still an empty file and has no link, so the UUID is empty here; this is the
    // state the later answer is compared with.
    EXPECT_EQ(tree.source().blockDevice(entry("/dev/nvme0n1p3"))->uuid, "");
    // The device node holds a real ext4 file system; no by-uuid link names it.
    const std::string node = tree.dir.path("dev/nvme0n1p3");
    ProcessRequest mkfs;
    mkfs.executable = "/usr/sbin/mkfs.ext4";
    // A fixed UUID makes the result predictable, and -F is needed because the target is a regular
    // file and not a block device.
    mkfs.arguments = {"-q", "-F", "-U", "0d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6", node, "1024"};
    // The order matters: the tool is started only after access() found it executable. A failed run
    // also skips the test, since there would be no file system to read.
    if (::access(mkfs.executable.c_str(), X_OK) != 0 ||
        !ChildProcessRunner::shared().run(mkfs, CancellationToken()).isSuccess()) {
        GTEST_SKIP() << "mkfs.ext4 is not available";
    }
    auto facts = tree.source().blockDevice(entry("/dev/nvme0n1p3"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->uuid, "0d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6");
    // The by-uuid link still wins where there is one.
    EXPECT_EQ(tree.source().blockDevice(entry("/dev/sdb1"))->uuid, "1234-ABCD");
}

TEST(LinuxVolumeSource, ReadingTheMachinesVolumesWritesNoBlkidCache) {
    // libblkid's cache file is named by BLKID_FILE: one of this test's own.
    test::TempDir dir;
    const std::string cache = dir.path("blkid.tab");
    // setenv changes the environment of the whole process, so it is done inside the child and
    // before the first inventory read there.
    auto answer = test::inChild([&] {
        ::setenv("BLKID_FILE", cache.c_str(), 1);
        const size_t volumes = SystemInventory::mountedVolumes().size();
        // The bool is promoted to int and prints as 1 or 0. A leading 1 shows that volumes were
        // really read, so "no cache" cannot come from an inventory that did nothing.
        return std::to_string(volumes > 0) + (::access(cache.c_str(), F_OK) == 0 ? " cache written" : " no cache");
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "1 no cache");
}

TEST(LinuxVolumeSource, DecodesUdevLinkNames) {
    EXPECT_EQ(LinuxVolumeSource::decodeLinkName("My\\x20Disk\\x2fA"), "My Disk/A");
    // An escape needs two hex digits after \x. One that is cut short, or has other letters as in
    // the next check, is kept as it stands.
    EXPECT_EQ(LinuxVolumeSource::decodeLinkName("plain\\x2"), "plain\\x2");
    EXPECT_EQ(LinuxVolumeSource::decodeLinkName("bad\\xZZ"), "bad\\xZZ");
}

TEST(LiveInventory, RootOrHomeMountIsTheStartupVolumeAndNoPseudoFileSystemIsAUserVolume) {
    std::vector<MountedVolumeInfo> volumes = SystemInventory::mountedVolumes();
    ASSERT_FALSE(volumes.empty());
    std::set<std::string> points;
    for (const auto& v : volumes) {
        EXPECT_TRUE(points.insert(v.mountPoint).second) << "listed twice: " << v.mountPoint;
    }
    // The start-up volume has to come first, and the count below makes sure that no second one is
    // marked.
    ASSERT_TRUE(volumes.front().isStartupData);
    EXPECT_EQ(std::count_if(volumes.begin(), volumes.end(),
                            [](const auto& v) { return v.isStartupData; }),
              1);
    std::string home = LinuxVolumeSource::shared().homeDirectory();
    std::vector<std::string> all(points.begin(), points.end());
    // The expected mount is worked out again from the listed mount points, so the check holds on a
    // machine with a separate home as well as on one without.
    EXPECT_EQ(volumes.front().mountPoint, SystemInventory::startupDataPath(all, home));
    if (SystemInventory::startupDataPath(all, home) == "/") {
        EXPECT_EQ(volumes.front().name, "File System");
    }
    EXPECT_TRUE(volumes.front().totalCapacity.has_value());
    for (const auto& v : volumes) {
        // The mount that holds the home is listed wherever it lies and whatever its type, so the
        // rules below do not apply to it.
        if (v.isStartupData) {
            continue;
        }
        // A tmpfs at or below /tmp, /var/tmp or the home holds the owner's files and may be a user
        // volume; a tmpfs elsewhere may not.
        const bool scratch = v.fsType == "tmpfs" && (paths::isSameOrDescendant(v.mountPoint, "/tmp") ||
                                                     paths::isSameOrDescendant(v.mountPoint, "/var/tmp") ||
                                                     paths::isSameOrDescendant(v.mountPoint, home));
        bool pseudo = SystemInventory::systemFilesystems().count(v.fsType) > 0 && !scratch;
        EXPECT_FALSE(pseudo && !v.isSystem) << v.mountPoint << " (" << v.fsType << ")";
        for (std::string place : {"/proc", "/sys", "/dev", "/run/user"}) {
            EXPECT_FALSE(paths::isSameOrDescendant(v.mountPoint, place)) << "listed: " << v.mountPoint;
        }
    }
}
