// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>

#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/scan/ScanJson.h"
#include "history/HistoryFixtures.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Checks how SnapshotArchive cuts a scan down to its top level, validates it and imports it from a
// file. The tests build a scan, mostly break something in it, and compare the outcome with an
// expected message. validationError turns the result of validate into a string, empty for a valid
// scan and the error's message otherwise, and checks domain and code on the way, so the tests
// compare messages alone. The default maximum of 100 nodes suits the small fixtures; larger trees
// must pass their own.
std::string validationError(const ScanResult& scan, int64_t maximum = 100) {
    try {
        SnapshotArchive::validate(scan, maximum);
    } catch (const EngineError& e) {
        EXPECT_EQ(e.domain(), "Snapshot");
        EXPECT_EQ(e.code(), 1);
        return e.message();
    }
    return "";
}

}  // namespace

TEST(SnapshotArchive, CompactKeepsTheRootAndItsChildrenInOrder) {
    ScanResult scan = sampleScan();
    scan.processDiskReadBytes = 77;
    scan.errors = {"/data/project/x: Permission denied"};
    ScanResult compact = SnapshotArchive::compact(scan);
    // The nine nodes of sampleScan shrink to the root and its four children: src, README, link and
    // empty.
    ASSERT_EQ(compact.nodes.size(), 5u);
    EXPECT_EQ(compact.children(0).toVector(), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(compact.nodes[1].name, "src");
    // src has id 1 in both lists, so the same index can be used on each side.
    EXPECT_EQ(compact.nodes[1].allocatedBytes, scan.nodes[1].allocatedBytes)
        << "a folder keeps its full size";
    // src keeps its bytes but loses its child list, because main.c, util.c and deep are no longer
    // in the scan.
    EXPECT_TRUE(compact.children(1).empty());
    EXPECT_EQ(compact.nodes[4].name, "empty");
    // Ids are given anew: link was node 7 and is node 3 here, still under root 0.
    EXPECT_EQ(*compact.nodes[3].parent(), 0);
    EXPECT_FALSE(compact.fileAllocationDetails.has_value());
    EXPECT_EQ(compact.processDiskReadBytes, 77u);
    EXPECT_EQ(compact.errors, scan.errors);
    EXPECT_EQ(compact.started, scan.started);
    // The compact form has to pass validation itself, so a folder with bytes and no children must
    // not count as a fault.
    EXPECT_EQ(validationError(compact), "");

    // Without nodes there is no root to keep, and the result is an empty list instead of an error.
    ScanResult none;
    none.rootPath = "/x";
    EXPECT_TRUE(SnapshotArchive::compact(none).nodes.empty());
}

TEST(SnapshotArchive, CompactDropsChildIdsOutsideTheList) {
    ScanBuilder b("/r");
    for (int i = 1; i < 10; ++i) {
        b.addFile(ScanBuilder::kRoot, "n" + std::to_string(i), i, i);
    }
    ScanResult scan = b.finish();
    // The scan has the ten nodes 0 to 9, so -1 lies below the list, 99 lies above it, and 5 is the
    // one usable id.
    scan.setChildren(0, {5, -1, 99});
    ScanResult compact = SnapshotArchive::compact(scan);
    ASSERT_EQ(compact.nodes.size(), 2u);
    // The surviving child is listed as 1, its place in the new list, and no longer as 5.
    EXPECT_EQ(compact.children(0).toVector(), (std::vector<int64_t>{1}));
    EXPECT_EQ(compact.nodes[1].name, "n5");
    EXPECT_EQ(compact.nodes[1].id, 1);
}

TEST(SnapshotArchive, ValidationNamesTheFirstBrokenRule) {
    using Edit = std::function<void(ScanResult&)>;
    const std::string root(SnapshotArchive::kBadRoot), item(SnapshotArchive::kBadItem),
        dup(SnapshotArchive::kDuplicateNames), orphan(SnapshotArchive::kOrphan),
        alloc(SnapshotArchive::kBadAllocation);
    // The return type has to be spelled out: without it the lambda would return a copy of the node
    // and the edits would be lost.
    auto node = [](ScanResult& s, int64_t id) -> DiskNode& {
        return s.nodes[static_cast<size_t>(id)];
    };
    // The edit runs on a fresh sampleScan, and an empty message means that the edited scan must
    // still pass.
    struct Case {
        const char* name;
        Edit edit;
        std::string message;
    };
    // Node ids of sampleScan: 0 root, 1 src, 2 main.c, 3 util.c, 4 deep, 5 x.bin, 6 README, 7 link,
    // 8 empty.
    const std::vector<Case> cases = {
        {"valid", [](ScanResult&) {}, ""},
        {"no nodes", [](ScanResult& s) { s.nodes.clear(); }, root},
        {"relative root", [](ScanResult& s) { s.rootPath = "data"; }, root},
        {"id differs", [&](ScanResult& s) { node(s, 3).id = 4; }, item},
        {"negative size", [&](ScanResult& s) { node(s, 2).logicalBytes = -1; }, item},
        {"empty name", [&](ScanResult& s) { node(s, 6).name = ""; }, item},
        {"slash in name", [&](ScanResult& s) { node(s, 6).name = "a/b"; }, item},
        {"dot name", [&](ScanResult& s) { node(s, 6).name = "."; }, item},
        {"dot-dot name", [&](ScanResult& s) { node(s, 6).name = ".."; }, item},
        {"parent not before", [&](ScanResult& s) { node(s, 2).parentId = 2; }, item},
        {"root with parent", [&](ScanResult& s) { node(s, 0).parentId = 0; }, item},
        {"child twice",
         [](ScanResult& s) {
             // Node 2 does belong to src, so its parent agrees with the list; only the repetition
             // is wrong.
             s.setChildren(1, {2, 2, 3, 4});
         },
         item},
        {"child not after parent", [](ScanResult& s) { s.setChildren(4, {1}); }, item},
        {"child of another",
         [](ScanResult& s) {
             // Node 5 lies inside deep, so its own parent contradicts its place in the root's
             // list.
             s.setChildren(0, {1, 5, 6, 7, 8});
         },
         item},
        {"duplicate names", [&](ScanResult& s) { node(s, 6).name = "link"; }, dup},
        {"two spellings of one text are two names",
         [&](ScanResult& s) {
             // The first name holds é as one code point, the second as e with a combining accent.
             // The text is the same but the bytes differ, so these two siblings do not clash.
             node(s, 6).name = s.names->intern("caf\xC3\xA9");
             node(s, 7).name = s.names->intern("cafe\xCC\x81");
         },
         ""},
        {"the same bytes twice",
         [&](ScanResult& s) {
             node(s, 6).name = s.names->intern("caf\xC3\xA9");
             node(s, 7).name = s.names->intern("caf\xC3\xA9");
         },
         dup},
        {"replaced bytes are exempt",
         [&](ScanResult& s) {
             // A lone E9 or E8 at the end of a name is not valid UTF-8. Shown with a replacement
             // character both names would look alike, yet they must not be reported as duplicates.
             node(s, 6).name = s.names->intern("caf\xE9");
             node(s, 7).name = s.names->intern("caf\xE8");
         },
         ""},
        {"orphan",
         [](ScanResult& s) {
             // Node 8 still names the root as its parent, but no folder lists it any more.
             s.setChildren(0, {1, 6, 7});
         },
         orphan},
        {"allocation on folder",
         [](ScanResult& s) {
             // Judging by the cases here, the values are node id, reported bytes, private bytes, a
             // flag and the link count. Node 1 is a folder, and the rest of the entry would be
             // fine on a file.
             s.fileAllocationDetails = {{FileAllocationDetail{1, 10, {}, true, 2}}};
         },
         alloc},
        {"allocation on link",
         [](ScanResult& s) {
             s.fileAllocationDetails = {{FileAllocationDetail{7, 10, {}, true, 2}}};
         },
         alloc},
        {"allocation without links",
         [](ScanResult& s) {
             s.fileAllocationDetails = {{FileAllocationDetail{2, 10, {}, true, 0}}};
         },
         alloc},
        {"private above reported",
         [](ScanResult& s) {
             // 11 private bytes out of 10 reported cannot be; the valid case at the end has 5 out
             // of 10.
             s.fileAllocationDetails = {{FileAllocationDetail{2, 10, 11, true, 2}}};
         },
         alloc},
        {"allocation twice",
         [](ScanResult& s) {
             // Each entry alone equals the one in the valid case, so only the repeated node id can
             // cause the error.
             s.fileAllocationDetails = {{FileAllocationDetail{2, 10, 5, true, 2},
                                         FileAllocationDetail{2, 10, 5, true, 2}}};
         },
         alloc},
        {"allocation valid",
         [](ScanResult& s) {
             s.fileAllocationDetails = {{FileAllocationDetail{2, 10, 5, true, 2}}};
         },
         ""},
    };
    for (const Case& c : cases) {
        // Each case gets its own scan, so an edit cannot leak into the next one.
        ScanResult scan = sampleScan();
        c.edit(scan);
        EXPECT_EQ(validationError(scan), c.message) << c.name;
    }
    // The same name in two different folders is fine.
    ScanBuilder b("/r");
    int64_t a = b.addDirectory(ScanBuilder::kRoot, "a");
    int64_t c = b.addDirectory(ScanBuilder::kRoot, "c");
    b.addFile(a, "same", 1, 1);
    b.addFile(c, "same", 1, 1);
    EXPECT_EQ(validationError(b.finish()), "");
}

TEST(SnapshotArchive, NodeLimitsHoldWhateverTheCallerAsks) {
    ScanBuilder b("/r");
    for (int i = 0; i < 5; ++i) {
        b.addFile(ScanBuilder::kRoot, "f" + std::to_string(i), 1, 1);
    }
    ScanResult six = b.finish();
    // Five files and the root make six nodes. The maximum is inclusive: 6 accepts them and 5 does
    // not.
    EXPECT_EQ(validationError(six, 5), SnapshotArchive::kBadRoot);
    EXPECT_EQ(validationError(six, 6), "");

    // 2,000,000 nodes pass the count check (and then fail at the root, which
    // has a parent here); one more fails the count check itself.
    ScanResult cap;
    cap.rootPath = "/r";
    for (int64_t i = 0; i < SnapshotArchive::kNodeCap; ++i) {
        DiskNode n;
        n.id = i;
        n.parentId = 0;
        cap.nodes.push_back(n);
    }
    // The two faults carry different messages, which shows how far validation came without the
    // need to build two million valid nodes.
    EXPECT_EQ(validationError(cap, 3'000'000), SnapshotArchive::kBadItem);
    // The list now has kNodeCap + 1 entries, still below the 3,000,000 the caller allows, so only
    // the built-in cap can refuse it.
    DiskNode extra;
    extra.id = SnapshotArchive::kNodeCap;
    cap.nodes.push_back(extra);
    EXPECT_EQ(validationError(cap, 3'000'000), SnapshotArchive::kBadRoot);
}

TEST(SnapshotArchive, ImportReadsValidFilesUpTo64MiBAndRefusesTheRest) {
    TempDir dir;
    ScanResult scan = sampleScan();
    const std::string json = scanjson::encode(scan);

    dir.write("scan.json", json);
    ScanResult imported = SnapshotArchive::read(dir.path("scan.json"));
    EXPECT_EQ(imported.nodes.size(), 5u) << "the import returns the compact form";
    EXPECT_EQ(imported.started, scan.started);

    // Exactly 64 MiB, padded with whitespace, is read; one byte more is not.
    std::string padded = json + std::string(SnapshotArchive::kImportByteLimit - json.size(), ' ');
    // JSON permits whitespace after the value, so the padding changes the size of the file but not
    // its content.
    dir.write("exact.json", padded);
    EXPECT_EQ(SnapshotArchive::read(dir.path("exact.json")).nodes.size(), 5u);
    padded.push_back(' ');
    dir.write("over.json", padded);
    EngineError over = errorOf([&] { SnapshotArchive::read(dir.path("over.json")); });
    EXPECT_EQ(over.message(), SnapshotArchive::kTooLarge);

    // Anything but a regular file is refused before reading.
    dir.mkdir("folder");
    EXPECT_EQ(errorOf([&] { SnapshotArchive::read(dir.path("folder")); }).code(), EINVAL);
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
    // plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    EngineError pipe = errorOf([&] { SnapshotArchive::read(dir.path("pipe")); });
    EXPECT_TRUE(pipe.isPosix());
    EXPECT_EQ(pipe.code(), EINVAL);
    // This device delivers zeros without end, so it has to be refused for its kind and not by
    // reading it through.
    EXPECT_TRUE(errorOf([&] { SnapshotArchive::read("/dev/zero"); }).isPosix());

    dir.symlink(dir.path("scan.json"), "link.json");
    EXPECT_EQ(SnapshotArchive::read(dir.path("link.json")).nodes.size(), 5u)
        << "the owner's link is followed";

    // The text stops where a value must follow, and the decoder's own error has to reach the
    // caller.
    dir.write("broken.json", "{\"rootPath\":");
    EXPECT_EQ(errorOf([&] { SnapshotArchive::read(dir.path("broken.json")); }).domain(),
              "JSONDecoder");
}

// Large trees are checked in parallel ranges of nodes: whatever range a
// fault falls in, the one reported is the fault of the lowest node.
TEST(SnapshotArchive, LargeTreesReportTheFaultOfTheLowestNode) {
    // 100,000 nodes: folders of 50 files, so faults can sit in many ranges.
    auto large = [] {
        ScanBuilder b("/large");
        int64_t folder = ScanBuilder::kRoot;
        for (int i = 1; i < 100000; ++i) {
            // Folders fall on 1, 52, 103 and so on, and the 50 numbers after each are its files.
            // Node ids follow the order of adding, so node i is the one made in round i.
            if (i % 51 == 1) {
                folder = b.addDirectory(ScanBuilder::kRoot, "d" + std::to_string(i));
            } else {
                b.addFile(folder, "f" + std::to_string(i), i, 4096);
            }
        }
        return b.finish();
    };
    // Each fault at node `at`: a bad item (a name with "/"), two children of
    // one folder with the same name, or a child that points elsewhere.
    auto badItem = [](ScanResult& s, size_t at) { s.nodes[at].name = "a/b"; };
    // This works only where the node at + 1 is in the same folder. For 1002 it is: 1002 % 51 is
    // 33, so 1002 and 1003 are both files of folder 970.
    auto duplicate = [](ScanResult& s, size_t at) {
        s.nodes[at].name = s.nodes[at + 1].name;  // a file and its next sibling
    };
    using Fault = std::function<void(ScanResult&, size_t)>;
    const std::string bad(SnapshotArchive::kBadItem);
    const std::string dup(SnapshotArchive::kDuplicateNames);
    struct Case {
        const char* name;
        std::vector<std::pair<Fault, size_t>> faults;
        std::string error;
    };
    // The place decides, not the kind of fault: a bad item at 1000 wins over a duplicate at 90002,
    // and a duplicate at 1002 wins over a bad item at 90000.
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"bad item late", {{badItem, 99990}}, bad},
        {"bad item early, duplicate late", {{badItem, 1000}, {duplicate, 90002}}, bad},
        {"duplicate early, bad item late", {{duplicate, 1002}, {badItem, 90000}}, dup},
        {"bad item and duplicate in one range", {{duplicate, 20402}, {badItem, 20600}}, dup},
        {"bad items in every range", {{badItem, 70000}, {badItem, 40000}, {badItem, 5}}, bad},
    };
    for (const Case& c : cases) {
        ScanResult scan = large();
        // Faults are applied in the order listed, which need not be the order of ids; the last
        // case sets 70000 before 5.
        for (const auto& [fault, at] : c.faults) {
            fault(scan, at);
        }
        EXPECT_EQ(validationError(scan, 2'000'000), c.error) << c.name;
    }

    // At one folder, a child that belongs elsewhere is met before duplicate
    // names among its children.
    ScanResult scan = large();
    // 59977 leaves 1 when divided by 51, so it is a folder, and its files are 59978 to 60027. That
    // range takes in 59990, 60002 and 60003.
    scan.nodes[60002].name = scan.nodes[60003].name;  // children of folder 59977
    scan.nodes[59990].parentId = 0;                   // another child of it
    EXPECT_EQ(validationError(scan, 2'000'000), bad);

    ScanResult orphan = large();
    // The last folder is 99961. It still names the root as its parent and nothing else in the tree
    // is wrong, so only a check of which nodes were listed can find it.
    orphan.nodes[0].childCount -= 1;  // the last folder is listed by no one
    EXPECT_EQ(validationError(orphan, 2'000'000), std::string(SnapshotArchive::kOrphan));
}
