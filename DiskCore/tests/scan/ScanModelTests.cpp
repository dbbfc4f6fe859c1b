// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/foundation/Error.h"
#include "diskcore/scan/CleanupIncompleteReview.h"
#include "diskcore/scan/EntryMetadata.h"
#include "diskcore/scan/ScanJson.h"
#include "diskcore/scan/ScanProgress.h"
#include "diskcore/scan/ScanBuilder.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/scan/SkipReasons.h"

using namespace diskcore;

namespace {

// Checks the data a finished scan is made of and the forms it is passed around in. A scan keeps
// its nodes in a flat array where the id is the index, with parent ids leading up to the root and
// children held as a run of ids or as a list; names live in an arena that copies share. The tests
// build small trees by hand or through the builder, send them through JSON and back, and probe
// paths, broken trees and chunk borders. A smaller group covers when a cleanup's incomplete items
// may be acknowledged.
DiskNodeRecord node(int64_t id, std::optional<int64_t> parent, std::string name, bool dir,
                    std::vector<int64_t> children = {}) {
    DiskNodeRecord r;
    r.id = id;
    r.parent = parent;
    r.name = std::move(name);
    r.isDirectory = dir;
    r.children = std::move(children);
    r.modified = Date{786000000.25};
    r.device = 1;
    r.inode = static_cast<uint64_t>(id + 100);
    // Files leave both flags unset, which differs from false: unset values are left out of the
    // JSON.
    if (dir) {
        r.isContentsUnreadable = false;
        r.isScanIncomplete = false;
    }
    return r;
}

// /r: a/ (b, c), d
ScanResult sampleScan() {
    ScanResult scan;
    scan.rootPath = "/r";
    // Nodes have to be appended in id order, because an id is used as the index. The root's
    // children 1 and 2 follow each other, which lets them be held as a range.
    scan.append(node(0, std::nullopt, "r", true, {1, 2}));
    scan.append(node(1, 0, "a", true, {3, 4}));
    scan.append(node(2, 0, "d", false));
    scan.append(node(3, 1, "b", false));
    scan.append(node(4, 1, "c", false));
    // A fraction with this many digits comes back equal only if the encoder writes the double
    // precisely enough.
    scan.started = Date{786000000.123456789};
    scan.elapsed = 1.5;
    scan.skipped = 0;
    // Present but empty, which differs from unset: a document without the key decodes to an unset
    // value.
    scan.incompleteEvidence = std::vector<ScanIncompleteEvidence>{};
    scan.incompleteEvidenceTruncated = false;
    scan.fileAllocationDetails = std::vector<FileAllocationDetail>{};
    return scan;
}

}  // namespace

TEST(ScanResult, PathsWalkParentsAndIgnoreTheRootName) {
    ScanResult scan = sampleScan();
    EXPECT_EQ(scan.path(0), "/r");
    EXPECT_EQ(scan.path(-1), "/r");
    EXPECT_EQ(scan.path(5), "/r") << "an id at the end of the list gives the root";
    EXPECT_EQ(scan.path(2), "/r/d");
    // Goes from c (4) to a (1) to the root (0); there the walk stops and rootPath "/r" is put in
    // front, not the root's name.
    EXPECT_EQ(scan.path(4), "/r/a/c");
    EXPECT_EQ(scan.url(4), "file:///r/a/c");
    EXPECT_EQ(scan.fileCount(), 3);

    ScanResult root;
    root.rootPath = "/";
    root.append(node(0, std::nullopt, "/", true, {1}));
    root.append(node(1, 0, "etc", true));
    // A root of "/" already ends in the separator, so joining must not give "//etc".
    EXPECT_EQ(root.path(1), "/etc");

    // A parent outside the list ends the walk; the names so far still count.
    ScanResult broken;
    broken.rootPath = "/x";
    broken.append(node(0, std::nullopt, "x", true));
    broken.append(node(1, 99, "lost", false));
    EXPECT_EQ(broken.path(1), "/x/lost");
}

TEST(ScanResult, ChildrenAreRangesOrListsAsWritten) {
    ScanResult scan = sampleScan();
    // 1 and 2 rise by one and fit a range; {2, 1} below holds the same ids, but a range would lose
    // their order.
    EXPECT_TRUE(scan.children(0).isRange());
    EXPECT_EQ(scan.children(1).toVector(), (std::vector<int64_t>{3, 4}));
    scan.setChildren(0, {2, 1});
    EXPECT_FALSE(scan.children(0).isRange());
    EXPECT_EQ(scan.children(0).toVector(), (std::vector<int64_t>{2, 1}));
    ScanResult copy = scan;
    EXPECT_EQ(copy.record(0), scan.record(0));
    EXPECT_EQ(copy.nodes[3].name.data(), scan.nodes[3].name.data()) << "copies share the name arena";
}

TEST(ScanJson, RoundTripsAScanExactly) {
    ScanResult scan = sampleScan();
    // The largest 64-bit value fits neither a signed integer nor, exactly, a double, so it must
    // travel as unsigned.
    scan.nodes[3].device = 18446744073709551615ull;
    scan.processDiskReadBytes = 12345;
    scan.errors = {"/r/x: Permission denied"};
    scan.skipped = 1;
    scan.incompleteEvidence = std::vector<ScanIncompleteEvidence>{{"/r/x", "unreadable directory"}};
    scan.fileAllocationDetails = std::vector<FileAllocationDetail>{{3, 4096, std::nullopt, true, 2}};
    std::string text = scanjson::encode(scan);
    EXPECT_NE(text.find("\"rootPath\":\"\\/r\""), std::string::npos) << text;

    ScanResult back = scanjson::decodeScanResult(text);
    ASSERT_EQ(back.nodes.size(), scan.nodes.size());
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        EXPECT_EQ(back.record(static_cast<int64_t>(i)), scan.record(static_cast<int64_t>(i)));
    }
    EXPECT_EQ(back.started, scan.started);
    EXPECT_EQ(back.elapsed, scan.elapsed);
    EXPECT_EQ(back.processDiskReadBytes, scan.processDiskReadBytes);
    EXPECT_EQ(back.errors, scan.errors);
    EXPECT_EQ(back.incompleteEvidence, scan.incompleteEvidence);
    EXPECT_EQ(back.incompleteEvidenceTruncated, scan.incompleteEvidenceTruncated);
    EXPECT_EQ(back.fileAllocationDetails, scan.fileAllocationDetails);
    EXPECT_EQ(scanjson::encode(back), text);
}

TEST(ScanJson, OptionalKeysMayBeMissingOrNull) {
    const char* bare =
        R"({"id":0,"isDirectory":false,"isSymlink":false,"name":"f","logicalBytes":1,)"
        R"("allocatedBytes":4096,"modified":1.5,"device":18446744073709551615,"inode":2,"children":[]})";
    DiskNodeRecord r = scanjson::decodeDiskNode(bare);
    EXPECT_FALSE(r.parent);
    EXPECT_FALSE(r.isContentsUnreadable);
    EXPECT_FALSE(r.isScanIncomplete);
    EXPECT_EQ(r.device, 18446744073709551615ull);
    std::string written = scanjson::encode(r);
    // Unset optionals are left out, not written as null, while reading takes both forms as unset.
    EXPECT_EQ(written.find("parent"), std::string::npos);
    EXPECT_EQ(written.find("isScanIncomplete"), std::string::npos);

    std::string withNull = std::string(bare);
    // Inserted right behind the opening brace. Besides the null parent it brings an unknown key
    // with nested values, which the decoder has to skip whole.
    withNull.insert(1, R"("parent":null,"extra":{"x":[1,2]},)");
    EXPECT_EQ(scanjson::decodeDiskNode(withNull), r);

    const char* oldScan = R"({"rootPath":"/a","nodes":[],"started":0,"elapsed":0,"errors":[],"skipped":0})";
    ScanResult old = scanjson::decodeScanResult(oldScan);
    EXPECT_FALSE(old.incompleteEvidence);
    EXPECT_FALSE(old.incompleteEvidenceTruncated);
    EXPECT_FALSE(old.fileAllocationDetails);

    FileAllocationDetail d = scanjson::decodeAllocationDetail(
        R"({"nodeID":3,"reportedBytes":10,"privateBytes":null,"sharesStorage":true,"linkCount":2})");
    EXPECT_EQ(d, (FileAllocationDetail{3, 10, std::nullopt, true, 2}));
    std::string detailText = scanjson::encode(d);
    EXPECT_EQ(detailText, R"({"nodeID":3,"reportedBytes":10,"sharesStorage":true,"linkCount":2})");
}

TEST(ScanJson, RejectsMissingRequiredKeysAndWrongTypes) {
    // The texts break one rule each: a missing key, a string for a number, null for a name, a
    // negative value for an unsigned field, input cut short, or an array where an object is due.
    // Decoding must throw, not fill in a default.
    const char* bad[] = {
        R"({"rootPath":"/a","nodes":[],"started":0,"elapsed":0,"errors":[]})",  // no skipped
        R"({"id":0,"isDirectory":false,"isSymlink":false,"name":"f","logicalBytes":1,"allocatedBytes":1,"modified":1,"device":1,"inode":2})",
        R"({"id":"0","isDirectory":false,"isSymlink":false,"name":"f","logicalBytes":1,"allocatedBytes":1,"modified":1,"device":1,"inode":2,"children":[]})",
        R"({"id":0,"isDirectory":false,"isSymlink":false,"name":null,"logicalBytes":1,"allocatedBytes":1,"modified":1,"device":1,"inode":2,"children":[]})",
        R"({"id":0,"isDirectory":false,"isSymlink":false,"name":"f","logicalBytes":1,"allocatedBytes":1,"modified":1,"device":-1,"inode":2,"children":[]})",
        R"({"id":0,)",
        R"([1,2])",
    };
    for (const char* text : bad) {
        EXPECT_THROW(
            {
                if (std::string_view(text).find("rootPath") != std::string_view::npos) {
                    scanjson::decodeScanResult(text);
                } else {
                    scanjson::decodeDiskNode(text);
                }
            },
            EngineError)
            << text;
    }
}

TEST(ScanJson, InvalidUtf8NamesAreWrittenWithReplacement) {
    ScanResult scan = sampleScan();
    scan.nodes[2].name = scan.names->intern("bad\xFFname");
    ScanResult back = scanjson::decodeScanResult(scanjson::encode(scan));
    // The trip loses information here: the single byte FF turns into EF BF BD, so the decoded name
    // no longer equals the one in memory.
    EXPECT_EQ(back.nodes[2].name, "bad\xEF\xBF\xBDname");
    EXPECT_EQ(scan.nodes[2].name, "bad\xFFname") << "memory keeps the raw bytes";
}

TEST(ScanBackend, ConvertsExactly) {
    EXPECT_EQ(scanBackendFromString("parallel"), ScanBackend::Parallel);
    EXPECT_EQ(scanBackendFromString("bulk"), ScanBackend::Bulk);
    EXPECT_EQ(scanBackendFromString("foundation"), ScanBackend::Foundation);
    EXPECT_FALSE(scanBackendFromString("Parallel"));
    EXPECT_EQ(toString(ScanBackend::Foundation), "foundation");
}

TEST(CleanupIncompleteReview, AcknowledgementAndDetailLines) {
    using E = ScanIncompleteEvidence;
    std::string sensitive(skipreason::kSensitive), unreadable(skipreason::kUnreadable);
    // Three skipped items come with three pieces of evidence, so the review can be acknowledged.
    // The trailing slash of the path is trimmed before details are made relative: the folder
    // itself becomes ".", items below it lose the prefix, and /Users/a/q, which lies outside,
    // keeps its full path.
    auto review = CleanupIncompleteReview::fromRescan(
        3, {E{"/Users/a/p", unreadable}, E{"/Users/a/p/x/y", sensitive}, E{"/Users/a/q", sensitive}}, false,
        "/Users/a/p/", 7, 8);
    EXPECT_TRUE(review.canAcknowledge);
    EXPECT_EQ(review.evidenceRootPath, "/Users/a/p");
    EXPECT_EQ(review.details,
              (std::vector<std::string>{".: " + unreadable, "x/y: " + sensitive, "/Users/a/q: " + sensitive}));
    EXPECT_EQ(review.device, 7u);

    // The count says four but three are explained; the one without evidence blocks the
    // acknowledgement.
    EXPECT_FALSE(CleanupIncompleteReview::fromRescan(4, {E{"/a", sensitive}, E{"/b", sensitive}, E{"/c", sensitive}},
                                                     false, "/a", 0, 0)
                     .canAcknowledge);
    EXPECT_FALSE(
        CleanupIncompleteReview::fromRescan(1, {E{"/a/x", std::string(skipreason::kExcluded)}}, false, "/a", 0, 0)
            .canAcknowledge);
    EXPECT_FALSE(CleanupIncompleteReview::fromRescan(1, {E{"/a/x", sensitive}}, true, "/a", 0, 0).canAcknowledge);
    EXPECT_TRUE(CleanupIncompleteReview::fromRescan(0, {}, false, "/a", 0, 0).canAcknowledge);

    auto rootReview = CleanupIncompleteReview::fromRescan(1, {E{"/etc/x", sensitive}}, false, "/", 0, 0);
    // Under "/" the path stays absolute and isn't cut to "etc/x".
    EXPECT_EQ(rootReview.details[0], "/etc/x: " + sensitive);

    auto odd = CleanupIncompleteReview::fromRescan(1, {E{"/a/t\tn\nx", sensitive}}, false, "/a", 0, 0);
    // Tab and line break are shown as visible signs, so a detail stays on one line; the evidence
    // keeps the raw path.
    EXPECT_EQ(odd.details[0], "t\u21E5n\u21B5x: " + sensitive);
    EXPECT_EQ(odd.evidence[0].path, "/a/t\tn\nx");

    auto plain = CleanupIncompleteReview::withDetails(2, {"one"});
    EXPECT_FALSE(plain.canAcknowledge);
    EXPECT_TRUE(plain.evidenceRootPath.empty());
}

TEST(NodeArray, IndexesAcrossChunksAndCopies) {
    NodeArray nodes;
    // One first chunk, two full ones and five nodes in a fourth, so indexing has to cross both the
    // first border and the later ones.
    const size_t count = NodeArray::kFirstChunkSize + 2 * NodeArray::kChunkSize + 5;
    for (size_t i = 0; i < count; ++i) {
        DiskNode n;
        n.id = static_cast<int64_t>(i);
        nodes.push_back(n);
    }
    NodeArray copy = nodes;
    for (size_t i : {size_t{0}, NodeArray::kFirstChunkSize - 1, NodeArray::kFirstChunkSize,
                     NodeArray::kFirstChunkSize + NodeArray::kChunkSize, count - 1}) {
        EXPECT_EQ(nodes[i].id, static_cast<int64_t>(i));
        EXPECT_EQ(copy[i].id, static_cast<int64_t>(i));
    }
    // Leaves a single node in the second chunk; the next push_back must then continue at
    // kFirstChunkSize + 1 and not at the old end.
    nodes.truncate(NodeArray::kFirstChunkSize + 1);
    EXPECT_EQ(nodes.size(), NodeArray::kFirstChunkSize + 1);
    EXPECT_EQ(nodes.back().id, static_cast<int64_t>(NodeArray::kFirstChunkSize));
    DiskNode more;
    more.id = 77;
    nodes.push_back(more);
    EXPECT_EQ(nodes[NodeArray::kFirstChunkSize + 1].id, 77);
}

// Nodes 1 and 2 name each other as parent, so a walk that waits for the root would never finish.
// What is required is that the call returns, not a particular path.
TEST(ScanResult, PathOfACircularTreeEnds) {
    ScanResult scan;
    scan.rootPath = "/r";
    scan.append(node(0, std::nullopt, "r", true));
    scan.append(node(1, 2, "a", false));
    scan.append(node(2, 1, "b", false));
    EXPECT_FALSE(scan.path(1).empty());
}

TEST(NameArena, NamesStayValidAcrossGrowingBlocks) {
    NameArena arena;
    std::vector<std::string_view> views;
    for (int i = 0; i < 20000; ++i) {
        views.push_back(arena.intern("name-" + std::to_string(i)));
    }
    // Checked after 20000 texts: growing has to add blocks, as moving the old ones would leave
    // early views dangling.
    EXPECT_EQ(views[0], "name-0");
    EXPECT_EQ(views[19999], "name-19999");
    NameArena tiny;
    tiny.intern("a");
    EXPECT_LE(tiny.reservedBytes(), 4096u);
}

TEST(NameArena, ClearKeepsTheBlockInUseAndReleasesTheRest) {
    NameArena arena;
    for (int i = 0; i < 2000; ++i) {
        arena.intern("entry-" + std::to_string(i));  // several doubling blocks
    }
    arena.intern(std::string(70000, 'x'));  // a block of its own
    size_t before = arena.reservedBytes();
    arena.clear();
    EXPECT_GT(arena.reservedBytes(), 0u);
    // The total before includes at least the 70000 bytes of the long text, so falling below half
    // shows that clear() gave storage back.
    EXPECT_LT(arena.reservedBytes(), before / 2);
    // Texts after a clear are laid out afresh and stay intact.
    std::vector<std::string_view> views;
    for (int i = 0; i < 3000; ++i) {
        views.push_back(arena.intern("again-" + std::to_string(i)));
    }
    for (int i = 0; i < 3000; i += 499) {
        EXPECT_EQ(views[static_cast<size_t>(i)], "again-" + std::to_string(i));
    }

    // With a long text as its sole content the arena has no ordinary block to keep, so clear()
    // goes down to 0 bytes. It must still work from there.
    NameArena onlyLong;
    onlyLong.intern(std::string(5000, 'y'));
    onlyLong.clear();
    EXPECT_EQ(onlyLong.reservedBytes(), 0u);
    EXPECT_EQ(onlyLong.intern("z"), "z");

    DirectoryListing listing;
    for (int i = 0; i < 40; ++i) {
        std::string name = "n" + std::to_string(i);
        EntryMetadata e;
        e.name = name;
        listing.add(e);
    }
    // Remembers the address of the slots; the add() after clear() must land in the same ones
    // without a new allocation.
    const EntryMetadata* storage = listing.entries.data();
    listing.clear();
    EXPECT_TRUE(listing.empty());
    EntryMetadata e;
    e.name = "fresh";
    listing.add(e);
    EXPECT_EQ(listing.entries.data(), storage) << "the entry slots are kept";
    EXPECT_EQ(listing.entries[0].name, "fresh");
}

TEST(ScanBuilder, BuildsSummedTreesWithRangesAndLists) {
    ScanBuilder builder("/data/r");
    int64_t a = builder.addDirectory(ScanBuilder::kRoot, "a");
    int64_t f = builder.addFile(ScanBuilder::kRoot, "f", 10, 4096);
    int64_t b = builder.addFile(a, "b", 5, 8192);
    int64_t link = builder.addSymlink(ScanBuilder::kRoot, "l");
    // By the time finish() returns, sizes are summed up the tree: a has b's 5 and 8192, and the
    // root has 10 + 5 = 15 and 4096 + 8192 = 12288. The link adds nothing.
    ScanResult scan = builder.finish();
    EXPECT_EQ(scan.nodes[0].name, "r");
    EXPECT_EQ(scan.children(0).toVector(), (std::vector<int64_t>{a, f, link}));
    EXPECT_FALSE(scan.children(0).isRange()) << "b was added between the root's children";
    EXPECT_EQ(scan.children(a).toVector(), (std::vector<int64_t>{b}));
    EXPECT_EQ(scan.nodes[0].logicalBytes, 15);
    EXPECT_EQ(scan.nodes[0].allocatedBytes, 12288);
    EXPECT_EQ(scan.nodes[static_cast<size_t>(a)].allocatedBytes, 8192);
    EXPECT_EQ(scan.path(b), "/data/r/a/b");
    // The link counts as a file beside f and b; folders don't.
    EXPECT_EQ(scan.fileCount(), 3);
}
