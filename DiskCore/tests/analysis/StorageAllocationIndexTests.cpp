// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/foundation/Error.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

namespace {

// Checks how recorded allocation details turn into the bytes that a file, a folder or a selection
// holds exclusively. Each test builds a small tree, attaches details to the scan and then
// constructs the index, which carries every correction from a file up through its parents. The
// cases cover private sizes, absent or damaged records, cancellation and files reached through
// several names, where bytes count only once all names are chosen together.
FileAllocationDetail detail(int64_t node, int64_t reported, std::optional<int64_t> privateBytes,
                            uint32_t links = 1, bool shares = false) {
    return FileAllocationDetail{node, reported, privateBytes, shares, links};
}

// Members initialise in declaration order, so the files must stay above scan and the folder ids
// below it. Ids follow creation: root 0, d 1, clone 2, plain 3.
struct Fixture {
    ScanTreeBuilder tree{"/r"};
    int64_t clone = tree.file("d/clone", 8192);
    int64_t plain = tree.file("d/plain", 1000);
    int64_t other = tree.file("e/other", 500);
    ScanResult scan = tree.build();
    int64_t d = tree.id("d");
    int64_t e = tree.id("e");

    StorageAllocationSummary summary(const StorageAllocationIndex& index, int64_t id) const {
        return index.summary(scan.nodes[static_cast<size_t>(id)]);
    }
};

}  // namespace

TEST(StorageAllocationIndex, PrivateBytesOfDetailedFiles) {
    struct Row {
        std::string label;
        FileAllocationDetail detail;
        std::optional<int64_t> file;
        std::optional<int64_t> folder;
        int64_t shared;
    };
    // The folder figure is the file's result plus the 1000 bytes of d/plain. Private bytes are
    // held between 0 and the reported size: 4096 private of 2048 reported gives 2048, so the
    // folder has 3048. A missing private size is unknown, not zero, and makes the folder unknown
    // too.
    const std::vector<Row> rows = {
        // The detail's node id is set to the clone's below.
        {"clone with half its blocks private", detail(1, 8192, 4096), 4096, 5096, 0},
        {"hard link", detail(1, 8192, 4096, 2, true), 0, 1000, 1},
        {"private larger than reported", detail(1, 2048, 4096), 2048, 3048, 0},
        {"no private size", detail(1, 8192, std::nullopt), std::nullopt, std::nullopt, 0},
        {"negative private size", detail(1, 8192, -1), 0, 1000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Fixture f;
        // Guards the id order that the fixture relies on, before the detail is attached to that
        // node.
        ASSERT_EQ(f.clone, 2);
        FileAllocationDetail onClone = row.detail;
        onClone.nodeID = f.clone;
        f.scan.fileAllocationDetails = std::vector<FileAllocationDetail>{onClone};
        const StorageAllocationIndex index(f.scan);
        EXPECT_EQ(f.summary(index, f.clone).exclusiveBytes, row.file);
        EXPECT_EQ(f.summary(index, f.d).exclusiveBytes, row.folder);
        EXPECT_EQ(f.summary(index, f.d).sharedFiles, row.shared);
        EXPECT_EQ(f.summary(index, f.plain).exclusiveBytes, 1000);
        EXPECT_EQ(f.summary(index, f.e).exclusiveBytes, 500) << "siblings are untouched";
        if (!row.file) {
            EXPECT_EQ(f.summary(index, 0).exclusiveBytes, std::nullopt) << "up to the root";
        }
    }
}

TEST(StorageAllocationIndex, RecordedListsAndIncompleteNodes) {
    Fixture f;
    f.scan.fileAllocationDetails.reset();
    const StorageAllocationIndex none(f.scan);
    EXPECT_FALSE(none.isRecorded());
    EXPECT_EQ(f.summary(none, f.plain), (StorageAllocationSummary{std::nullopt, 0, false}));

    // An empty list means that nothing needs correcting, so the root is the plain sum 8192 + 1000
    // + 500 = 9692; a missing list leaves every size unknown.
    f.scan.fileAllocationDetails = std::vector<FileAllocationDetail>{};
    const StorageAllocationIndex empty(f.scan);
    EXPECT_EQ(f.summary(empty, 0).exclusiveBytes, 9692);

    // The flags are set after the index was built, yet they take effect: the summary reads them
    // from the node it is given.
    f.scan.nodes[static_cast<size_t>(f.d)].isScanIncomplete = OptionalFlag::True;
    f.scan.nodes[static_cast<size_t>(f.e)].isContentsUnreadable = OptionalFlag::True;
    EXPECT_EQ(f.summary(empty, f.d), (StorageAllocationSummary{std::nullopt, 0, true}));
    EXPECT_EQ(f.summary(empty, f.e), (StorageAllocationSummary{std::nullopt, 0, true}));
}

TEST(StorageAllocationIndex, DamagedDetailsAndTrees) {
    Fixture f;
    const int64_t count = static_cast<int64_t>(f.scan.nodes.size());
    f.scan.fileAllocationDetails =
        std::vector<FileAllocationDetail>{detail(count, 1, 1), detail(-1, 1, 1), detail(f.plain, 1000, 10)};
    // A loop in the parent links: the walk stops where a parent is not older.
    f.scan.nodes[static_cast<size_t>(f.d)].parentId = f.plain;
    const StorageAllocationIndex index(f.scan);
    // Details for ids count and -1 are skipped. From plain (3) the walk goes to d (1), whose
    // parent is now 3 and so not older; it ends there with two adjusted nodes and never reaches
    // the root.
    EXPECT_EQ(index.adjustedNodeCount(), 2u);
    EXPECT_EQ(index.adjustment(f.d).attributed, 1000);
    EXPECT_EQ(index.adjustment(0).attributed, 0);
}

TEST(StorageAllocationIndex, CancellationPerDetails) {
    Fixture f;
    f.scan.fileAllocationDetails = std::vector<FileAllocationDetail>(300, detail(1, 8192, 4096));
    int calls = 0;
    StorageAllocationIndex index(f.scan, [&calls] { ++calls; });
    // Two calls for 300 details show that the callback runs once per batch, not once per detail.
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(StorageAllocationIndex(f.scan, [] { throw CancelledError(); }), CancelledError);
}

TEST(StorageAllocationIndex, FilesWithSeveralNames) {
    // One file named d/x and e/y (charged to the first name), beside d/plain
    // and e/other.
    struct Row {
        std::string label;
        uint32_t firstLinks, secondLinks;
        int64_t secondPrivate;
        std::optional<int64_t> root, d, de;
    };
    // The 4096 shared bytes count only if the link count equals the names found and both records
    // agree. Then the root has 4096 + 1000 + 500 = 5596; otherwise the file is left out and 1500
    // remains.
    const std::vector<Row> rows = {
        {"both names in the scan", 2, 2, 4096, 5596, 1000, 5596},
        {"a third name outside", 3, 3, 4096, 1500, 1000, 1500},
        {"the names disagree", 2, 3, 4096, 1500, 1000, 1500},
        {"the sizes disagree", 2, 2, 100, 1500, 1000, 1500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScanTreeBuilder tree{"/r"};
        const int64_t x = tree.file("d/x", 4096);
        tree.file("d/plain", 1000);
        const int64_t y = tree.file("e/y", 0);
        tree.file("e/other", 500);
        ScanResult scan = tree.build();
        // An equal device and inode pair is what makes the two nodes names of one file.
        for (int64_t name : {x, y}) {
            scan.nodes[static_cast<size_t>(name)].device = 1;
            scan.nodes[static_cast<size_t>(name)].inode = 77;
        }
        scan.fileAllocationDetails = std::vector<FileAllocationDetail>{
            detail(x, 4096, 4096, row.firstLinks, true), detail(y, 4096, row.secondPrivate, row.secondLinks, true)};
        const StorageAllocationIndex index(scan);
        const int64_t d = tree.id("d"), e = tree.id("e");
        EXPECT_EQ(index.summary(scan.nodes[0]).exclusiveBytes, row.root);
        EXPECT_EQ(index.summary(scan.nodes[static_cast<size_t>(d)]).exclusiveBytes, row.d) << "one name alone";
        EXPECT_EQ(index.summary(scan.nodes[static_cast<size_t>(e)]).exclusiveBytes, 500);
        EXPECT_EQ(index.summary(scan.nodes[static_cast<size_t>(e)]).sharedFiles, 1);
        EXPECT_EQ(index.selectionExclusiveBytes(scan, {d, e}), row.de) << "both folders together";
        // Here x is covered by d and must not count twice. Compared with choosing both folders,
        // only e/other's 500 bytes are absent, so the first row gives 5096.
        EXPECT_EQ(index.selectionExclusiveBytes(scan, {x, y, d}), *row.de - 500)
            << "a name inside a chosen folder, the other chosen itself";
        // Folder d already lies within the root, so it adds nothing, and the ids -1 and 999 must
        // be ignored, not used as positions.
        EXPECT_EQ(index.selectionExclusiveBytes(scan, {0, d, -1, 999}), row.root) << "ids outside the scan";
    }
}
