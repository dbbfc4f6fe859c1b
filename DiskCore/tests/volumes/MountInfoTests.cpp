// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "diskcore/volumes/MountInfo.h"
#include "diskcore/volumes/MountedVolumeInfo.h"
#include "support/TestFiles.h"

using namespace diskcore;

namespace {

std::string fixture(const std::string& name) {
    return test::readFixture(std::string(ZIZARER_VOLUME_FIXTURES) + "/" + name);
}

}  // namespace

TEST(MountInfo, ParsesTheFixtureAndSkipsMalformedLines) {
    std::vector<MountEntry> entries = MountInfo::parse(fixture("mountinfo.txt"));
    // An assertion that stops the test, because the checks below index as far as entry 19.
    ASSERT_EQ(entries.size(), 20u);

    const MountEntry& root = entries[5];
    EXPECT_EQ(root.mountID, 27u);
    EXPECT_EQ(root.parentID, 1u);
    EXPECT_EQ(root.device, makedev(259, 2));
    EXPECT_EQ(root.root, "/");
    EXPECT_EQ(root.mountPoint, "/");
    EXPECT_EQ(root.fsType, "ext4");
    EXPECT_EQ(root.source, "/dev/nvme0n1p2");
    EXPECT_EQ(root.superOptions, "rw,errors=remount-ro");
    EXPECT_EQ(root.optionalFields, (std::vector<std::string>{"shared:1"}));
    EXPECT_FALSE(root.isReadOnly());

    const MountEntry& stick = entries[10];
    EXPECT_EQ(stick.mountPoint, "/run/media/me/My Stick");
    // The optional fields vary in number: the root mount has one, this one has two. The fields
    // after them can be found only by looking for the lone dash.
    EXPECT_EQ(stick.optionalFields, (std::vector<std::string>{"shared:90", "master:1"}));
    EXPECT_EQ(entries[14].mountPoint, "/mnt/Disk 10");
    EXPECT_TRUE(entries[14].isReadOnly());
    EXPECT_EQ(entries[13].fsType, "fuse.sshfs");
    EXPECT_EQ(entries[19].root, "/etc/hosts");
}

TEST(MountInfo, EdgeLines) {
    // An empty source keeps its place; device numbers use all 64 bits.
    auto entries = MountInfo::parse(
        "1 0 4096:1048575 / /a rw - tmpfs  rw\n"
        "2 1 8:1 / /b\\134c\\011d rw - ext4 /dev/sda1\n"
        "3 1 8:1 / relative rw - ext4 /dev/sda1 rw\n"
        "4 1 x:1 / /c rw - ext4 /dev/sda1 rw\n"
        "5 1 8:1 / /d rw -\n");
    ASSERT_EQ(entries.size(), 2u);
    // Two blanks in a row enclose an empty field. Joining them would move "rw" into the source.
    EXPECT_EQ(entries[0].source, "");
    EXPECT_EQ(entries[0].superOptions, "rw");
    EXPECT_EQ(entries[0].device, makedev(4096, 1048575));
    // Major 4096 needs a thirteenth bit, which makedev places in the upper half of the number, so
    // a 32-bit field would lose it.
    EXPECT_GT(entries[0].device, UINT32_MAX);
    EXPECT_EQ(entries[1].mountPoint, "/b\\c\td");
    EXPECT_EQ(entries[1].superOptions, "");
}

TEST(MountInfo, UnescapeTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},         {"a\\040b", "a b"},       {"\\011\\012\\134", "\t\n\\"},
        {"end\\04", "end\\04"},     {"bad\\089", "bad\\089"}, {"big\\477", "big\\477"},
        {"\\303\\251", "\xC3\xA9"},
    };
    // An escape is a backslash and three octal digits with a value of at most 255. "\04" is too
    // short, "\089" has digits that are not octal, and "\477" would be 319, so all three stay
    // unchanged. "\303\251" gives the two UTF-8 bytes of one letter.
    for (const Case& c : cases) {
        EXPECT_EQ(MountInfo::unescape(c.in), c.out) << c.in;
    }
}

TEST(MountedVolumeInfo, PurgeableCapacity) {
    MountedVolumeInfo v;
    EXPECT_EQ(v.purgeableCapacity(), std::nullopt);
    v.availableCapacity = 100;
    EXPECT_EQ(v.purgeableCapacity(), std::nullopt);
    v.importantAvailableCapacity = 90;
    // 90 - 100 would be negative and is held at 0, while 150 - 100 below gives 50. If either
    // figure is missing there is no answer.
    EXPECT_EQ(v.purgeableCapacity(), 0);
    v.importantAvailableCapacity = 150;
    EXPECT_EQ(v.purgeableCapacity(), 50);
    v.availableCapacity.reset();
    EXPECT_EQ(v.purgeableCapacity(), std::nullopt);
}

TEST(MountedVolumeInfo, DisplayNameTable) {
    struct Case {
        std::string kind, display;
    } cases[] = {{"apfs", "APFS"},       {"hfs", "HFS+"},
                 {"exfat", "exFAT"},     {"msdos", "FAT"},
                 {"ntfs", "NTFS"},       {"smbfs", "SMB"},
                 {"nfs", "NFS"},         {"webdav", "WebDAV"},
                 {"devfs", "devfs"},     {"synthetic", "Synthetic"},
                 {"autofs", "autofs"},   {"mtmfs", "Mobile Time Machine"},
                 {"", "Unknown"},        {"zfs", "zfs"},
                 {"APFS", "APFS"},       {"Apfs", "Apfs"},
                 {"vfat", "FAT"},        {"nfs4", "NFS"},
                 {"cifs", "SMB"},        {"ext4", "ext4"},
                 {"fuse.sshfs", "SSHFS"}};
    // Kinds are matched with their case: "Apfs" is not known and comes back as it is, as do other
    // unknown kinds. Only an empty kind becomes "Unknown".
    for (const Case& c : cases) {
        MountedVolumeInfo v;
        v.fsType = c.kind;
        EXPECT_EQ(v.fsDisplayName(), c.display) << c.kind;
    }
}

// Mounts at or below an item: by path, and by where their mount point lies
// inside the item's own file system, so another view of the item counts.
TEST(MountInfo, MountsAtOrBelowAnItemByPathAndByFileSystem) {
    // Mount 2 shows the folder /home/me/proj of file system 8:1 a second time, at /mnt/view. Mount
    // 3 hangs on mount 1, yet its mount point is also reachable through that view.
    const std::string table =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:1 /home/me/proj /mnt/view rw - ext4 /dev/sda1 rw\n"
        "3 1 0:40 / /home/me/proj/node_modules/.cache rw - tmpfs t rw\n"
        "4 1 8:2 / /data rw - ext4 /dev/sdb1 rw\n"
        "5 4 0:41 / /data/x\\040y/deep rw - tmpfs t rw\n"
        "6 1 0:42 / /home/me/project-two rw - tmpfs t rw\n"
        "7 1 0:43 / /mnt/view2 rw - tmpfs t rw\n";
    const std::vector<MountEntry> entries = MountInfo::parse(table);
    struct Case {
        const char* item;
        std::vector<std::string> mounts;
    } cases[] = {
        {"/home/me/proj", {"/home/me/proj/node_modules/.cache"}},
        {"/home/me/proj/node_modules/.cache", {"/home/me/proj/node_modules/.cache"}},
        {"/home/me/proj/src", {}},
        {"/home/me/project", {}},
        // The same folder reached through the bind mount at /mnt/view.
        {"/mnt/view/node_modules", {"/home/me/proj/node_modules/.cache"}},
        {"/mnt/view/src", {}},
        {"/mnt", {"/mnt/view", "/mnt/view2"}},
        {"/data/x y", {"/data/x y/deep"}},
        {"/data/x", {}},
        {"/home", {"/home/me/proj/node_modules/.cache", "/home/me/project-two"}},
    };
    for (const Case& c : cases) {
        // For /mnt/view/node_modules, mount 2 turns the item into /home/me/proj/node_modules on
        // 8:1, and the mount point of .cache lies below that. Paths are compared by whole parts:
        // /home/me/proj does not take in project-two, nor /data/x the folder "x y". The view
        // itself is not reported for /home/me/proj.
        EXPECT_EQ(MountInfo::mountsAtOrBelow(entries, c.item), c.mounts) << c.item;
    }
    EXPECT_TRUE(MountInfo::mountsAtOrBelow("/proc").size() >= 1u) << "/proc is a mount point";
}
