// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/history/SnapshotComparison.h"
#include "diskcore/scan/ScanBuilder.h"

using namespace diskcore;

namespace {

// Checks which top-level differences SnapshotComparison reports between two scans, and in what
// order. topLevel builds most of the scans by putting files straight under one root, and compare
// returns a SnapshotDelta with the bytes before and after for each name that changed. A name
// absent from one side counts as 0 bytes there, and equal sizes give no entry.
ScanResult topLevel(const std::vector<std::pair<std::string, int64_t>>& children) {
    ScanBuilder b("/r");
    for (const auto& [name, bytes] : children) {
        b.addFile(ScanBuilder::kRoot, name, bytes, bytes);
    }
    return b.finish();
}

}  // namespace

TEST(SnapshotComparison, ListsTopLevelChangesInNameOrder) {
    ScanResult before =
        topLevel({{"bin", 10}, {"Library", 100}, {"same", 5}, {"gone", 7}, {"zero", 0}});
    ScanResult after = topLevel({{"bin", 30}, {"Library", 50}, {"same", 5}, {"new", 9}});
    std::vector<SnapshotDelta> deltas = SnapshotComparison::compare(before, after);
    // same is equal on both sides, and zero goes from 0 bytes to absent, which also counts as 0,
    // so neither is listed.
    ASSERT_EQ(deltas.size(), 4u);
    // Upper-case letters come before lower-case ones in byte order, which puts Library ahead of
    // bin.
    EXPECT_EQ(deltas[0], (SnapshotDelta{"Library", "Library", 100, 50}));
    EXPECT_EQ(deltas[1], (SnapshotDelta{"bin", "bin", 10, 30}));
    EXPECT_EQ(deltas[2], (SnapshotDelta{"gone", "gone", 7, 0}));
    EXPECT_EQ(deltas[3], (SnapshotDelta{"new", "new", 0, 9}));
    EXPECT_EQ(deltas[0].change(), -50);
    EXPECT_TRUE(SnapshotComparison::compare(before, before).empty());
}

TEST(SnapshotComparison, DeeperChangesShowThroughTheirTopLevelFolder) {
    ScanBuilder a("/r");
    a.addFile(a.addDirectory(a.addDirectory(ScanBuilder::kRoot, "top"), "deep"), "f", 10, 10);
    ScanBuilder b("/r");
    b.addFile(b.addDirectory(b.addDirectory(ScanBuilder::kRoot, "top"), "deep"), "f", 25, 25);
    // compact drops deep and f, so the change from 10 to 25 can show only because top carries the
    // size of all below it.
    std::vector<SnapshotDelta> deltas = SnapshotComparison::compare(
        SnapshotArchive::compact(a.finish()), SnapshotArchive::compact(b.finish()));
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0], (SnapshotDelta{"top", "top", 10, 25}));
}

TEST(SnapshotComparison, EmptyScansAndRootsAwayFromIndexZero) {
    ScanResult empty;
    ScanResult one = topLevel({{"a", 3}, {"b", 0}});
    std::vector<SnapshotDelta> deltas = SnapshotComparison::compare(empty, one);
    // b is new too, but it holds 0 bytes and so does not count as a change.
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].name, "a");

    // Node 0 has a parent here; the first parentless node is the root.
    ScanResult odd;
    odd.rootPath = "/r";
    DiskNode stray;
    stray.id = 0;
    // The parent comes after its child in the list, which validate would refuse; compare still has
    // to cope with it.
    stray.parentId = 1;
    stray.name = "stray";
    stray.allocatedBytes = 99;
    DiskNode root;
    root.id = 1;
    root.name = "r";
    DiskNode child;
    child.id = 2;
    child.parentId = 1;
    child.name = "child";
    child.allocatedBytes = 4;
    odd.nodes.push_back(stray);
    odd.nodes.push_back(root);
    odd.nodes.push_back(child);
    deltas = SnapshotComparison::compare(empty, odd);
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0], (SnapshotDelta{"child", "child", 0, 4}));
    EXPECT_EQ(deltas[1].name, "stray") << "node 0's parent is the root";
}

TEST(SnapshotComparison, TwoSpellingsOfOneTextAreTwoNames) {
    // The NFC name went, the NFD one came; within one scan both stand apart,
    // in the order of their bytes after their common NFC form.
    const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    // The common NFC form is equal, so the bytes decide: after "caf" the NFD name goes on with
    // 0x65 and the NFC name with 0xC3, so NFD comes first.
    EXPECT_EQ(SnapshotComparison::compare(topLevel({{nfc, 10}}), topLevel({{nfd, 10}})),
              (std::vector<SnapshotDelta>{{nfd, nfd, 0, 10}, {nfc, nfc, 10, 0}}));
    // Each spelling must be paired with its own bytes on the other side. The NFD file stays at 20,
    // and only the NFC one moves, from 10 to 11.
    EXPECT_EQ(SnapshotComparison::compare(topLevel({{nfc, 10}, {nfd, 20}}), topLevel({{nfc, 11}, {nfd, 20}})),
              (std::vector<SnapshotDelta>{{nfc, nfc, 10, 11}}));
}
