// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/time.h>

#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/scan/ScanJson.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Exercises the archive of a whole scan tree: a header line, then lines that each hold a node or
// an allocation detail. A tree is not read by itself; read also takes the saved record and refuses
// a file that does not fit it, so recordFor builds that record from a scan the test has finished
// editing. Faults come from edited lines under the published name, from a file layer that fails
// chosen operations, and from limits or cancelled tokens passed to the calls. Besides the fault,
// the tests check that a failed write leaves no new file.
constexpr int64_t kBigBudget = int64_t{1} << 40;

// Sets fullTreeVersion by hand, because read stops at kSummaryOnly when the version is absent or
// 2. Call this once the scan has its final start date, which read compares with the one in the
// file's header.
SavedScanSnapshot recordFor(const ScanResult& scan, Uuid id = Uuid::random()) {
    SavedScanSnapshot record(id, Date::now(), SnapshotArchive::compact(scan));
    record.fullTreeVersion = 1;
    return record;
}

// Gives the message of an archive fault but just the domain of a fault from elsewhere, so
// "JSONDecoder" and "Snapshot" in the tables name the layer that refused the tree. The tree itself
// is dropped, as these cases need only the outcome.
std::string treeError(const SavedScanSnapshot& record, const std::string& dir) {
    try {
        ScanTreeArchive::read(record, dir);
    } catch (const EngineError& e) {
        return e.domain() == "ScanTreeArchive" ? e.message() : e.domain();
    }
    return "";
}

// Expects text whose last line ends in a line feed, like the archive's files. The line feeds are
// dropped, but blank lines stay as empty strings, so the damage tests can join the lines into the
// same bytes again.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Steps over the line feed: in a text of "ab", a line feed, "c" and a line feed, the first
        // end is 2 and the next line starts at 3.
        start = end + 1;
    }
    return lines;
}

// A tree whose children are not consecutive ids (as an imported tree may be).
ScanResult interleavedScan() {
    // Ids follow the order of the calls: root 0, a 1, c 2, a1 3, c1 4, a2 5, z 6. The children of
    // a are thus 3 and 5, with c's file between them, which a reader that kept just a first child
    // and a count would get wrong.
    ScanBuilder b("/r", exactDate(9.0));
    int64_t a = b.addDirectory(ScanBuilder::kRoot, "a");
    int64_t c = b.addDirectory(ScanBuilder::kRoot, "c");
    b.addFile(a, "a1", 1, 4096);
    b.addFile(c, "c1", 2, 4096);
    b.addFile(a, "a2", 3, 4096);
    b.addFile(ScanBuilder::kRoot, "z", 4, 4096);
    ScanResult scan = b.finish();
    // The detail belongs to node 3, which is a1. With a list that is not empty, the round trip
    // covers detail lines as well as node lines.
    scan.fileAllocationDetails = std::vector<FileAllocationDetail>{{3, 4096, 0, true, 2}};
    return scan;
}

}  // namespace

TEST(ScanTreeArchive, RoundTripsEveryNodeAndDetailExactly) {
    TempDir dir;
    ScanResult scan = interleavedScan();
    scan.errors = {"/r/x: Permission denied"};
    scan.skipped = 1;
    scan.incompleteEvidence = {{ScanIncompleteEvidence{"/r/x", "unreadable directory"}}};
    // The largest unsigned 64-bit value, 2 to the 64th minus 1. It fits neither a signed 64-bit
    // integer nor a double, so a detour through either would change it; the device number below is
    // the same test on a node line.
    scan.processDiskReadBytes = 18446744073709551615ull;
    scan.nodes[5].device = 18446744073709551615ull;
    SavedScanSnapshot record = recordFor(scan);
    ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget);
    EXPECT_EQ(modeOf(ScanTreeArchive::url(record.id, dir.root())), 0600);
    EXPECT_EQ(dir.list().size(), 1u) << "no temporary remains";

    ScanResult back = ScanTreeArchive::read(record, dir.root());
    // ASSERT, because the loop below uses the ids of scan to index into back.
    ASSERT_EQ(back.nodes.size(), scan.nodes.size());
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        EXPECT_EQ(back.record(static_cast<int64_t>(i)), scan.record(static_cast<int64_t>(i))) << i;
    }
    // Node lines carry an empty children list, so the reader has to rebuild these from the parent
    // ids. They must come back in rising id order, 1, 2, 6 for the root and 3, 5 for a.
    EXPECT_EQ(back.children(0).toVector(), (std::vector<int64_t>{1, 2, 6}));
    EXPECT_EQ(back.children(1).toVector(), (std::vector<int64_t>{3, 5}));
    EXPECT_EQ(back.started, scan.started);
    EXPECT_EQ(back.fileAllocationDetails, scan.fileAllocationDetails);
    EXPECT_EQ(back.errors, scan.errors);
    EXPECT_EQ(back.incompleteEvidence, scan.incompleteEvidence);
    EXPECT_EQ(back.processDiskReadBytes, scan.processDiskReadBytes);
    // Encodes both scans as a whole, which can catch a changed field that no check above names.
    EXPECT_EQ(scanjson::encode(back), scanjson::encode(scan));
}

TEST(ScanTreeArchive, FileLayoutAndAllocationPresence) {
    TempDir dir;
    ScanBuilder only("/r");
    ScanResult root = only.finish();
    // An absent list is not the same as an empty one. The header needs allocationRecorded to keep
    // them apart, because expectedAllocations is 0 for both.
    root.fileAllocationDetails.reset();
    SavedScanSnapshot record = recordFor(root);
    ScanTreeArchive::write(root, record.id, dir.root(), kBigBudget);
    std::vector<std::string> lines = linesOf(readFile(ScanTreeArchive::url(record.id, dir.root())));
    // One line for the header and one for the root, the sole node.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"expectedNodes\":1"), std::string::npos);
    EXPECT_NE(lines[0].find("\"allocationRecorded\":false"), std::string::npos);
    EXPECT_NE(lines[0].find("\"expectedAllocations\":0"), std::string::npos);
    EXPECT_NE(lines[0].find("\"nodes\":[]"), std::string::npos);
    EXPECT_NE(lines[1].find("\"children\":[]"), std::string::npos);
    EXPECT_FALSE(ScanTreeArchive::read(record, dir.root()).fileAllocationDetails.has_value());

    ScanResult withEmpty = sampleScan();  // an empty allocation list
    SavedScanSnapshot second = recordFor(withEmpty);
    ScanTreeArchive::write(withEmpty, second.id, dir.root(), kBigBudget);
    EXPECT_NE(
        readFile(ScanTreeArchive::url(second.id, dir.root())).find("\"allocationRecorded\":true"),
        std::string::npos);
    ScanResult back = ScanTreeArchive::read(second, dir.root());
    // ASSERT, because the next line looks inside the optional.
    ASSERT_TRUE(back.fileAllocationDetails.has_value());
    EXPECT_TRUE(back.fileAllocationDetails->empty());
}

TEST(ScanTreeArchive, WriterLimitsLeaveNoTreeAndNeverReplaceOne) {
    TempDir dir;
    ScanResult scan = sampleScan();
    SavedScanSnapshot record = recordFor(scan);
    // Twenty bytes are used up inside the header line, so the limit strikes before a node could
    // fit.
    EXPECT_EQ(errorOf([&] { ScanTreeArchive::write(scan, record.id, dir.root(), 20); }).message(),
              ScanTreeArchive::kStorageLimit);
    EXPECT_TRUE(dir.list().empty());

    ScanResult huge;
    huge.rootPath = "/r";
    // The inclusive bound makes kMaxNodes + 1 nodes, one more than the archive takes.
    for (int64_t i = 0; i <= ScanTreeArchive::kMaxNodes; ++i) {
        DiskNode n;
        n.id = i;
        huge.nodes.push_back(n);
    }
    EXPECT_EQ(
        errorOf([&] { ScanTreeArchive::write(huge, record.id, dir.root(), kBigBudget); }).message(),
        ScanTreeArchive::kTooManyNodes);
    EXPECT_TRUE(dir.list().empty());

    ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget);
    const std::string first = readFile(ScanTreeArchive::url(record.id, dir.root()));
    // A different tree under the same id, so a replacement would change the bytes checked next.
    EXPECT_EQ(errorOf([&] {
                  ScanTreeArchive::write(sampleScan(2), record.id, dir.root(), kBigBudget);
              }).message(),
              ScanTreeArchive::kCannotPublish);
    EXPECT_EQ(readFile(ScanTreeArchive::url(record.id, dir.root())), first);
    EXPECT_EQ(dir.list().size(), 1u);

    EXPECT_EQ(errorOf([&] {
                  ScanTreeArchive::write(scan, record.id, dir.path("missing"), kBigBudget);
              }).message(),
              ScanTreeArchive::kCannotCreate);
}

TEST(ScanTreeArchive, DamagedTreesFailWithTheirOwnSentence) {
    TempDir dir;
    ScanResult scan = sampleScan();
    SavedScanSnapshot record = recordFor(scan);
    ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget);
    const std::string path = ScanTreeArchive::url(record.id, dir.root());
    const std::vector<std::string> good = linesOf(readFile(path));
    auto join = [](const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    };
    // Each call edits its own copy of good, so no case builds on the damage of another.
    auto edited = [&](auto edit) {
        std::vector<std::string> lines = good;
        edit(lines);
        return join(lines);
    };
    // Changes the first match and returns the text as it was when there is none. An edit that
    // misses its target therefore leaves that line undamaged, and a case that expects a fault from
    // it fails instead of passing unnoticed.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    using Lines = std::vector<std::string>;
    const std::string mismatch(ScanTreeArchive::kMismatch), header(ScanTreeArchive::kInvalidHeader),
        hierarchy(ScanTreeArchive::kInvalidHierarchy), counts(ScanTreeArchive::kInvalidCounts);
    struct Case {
        const char* name;
        std::string content;
        std::string error;
    };
    // The same damage can get another sentence elsewhere: an empty object is an invalid header on
    // the first line but an invalid record later on. In "other start" a digit 1 is put before the
    // number, as if 5.5 became 15.5; the header still decodes but no longer fits the record. A
    // node named with two dots is refused under the domain Snapshot, so by a check outside the
    // archive's own.
    const std::vector<Case> cases = {
        {"valid", join(good), ""},
        {"no final line feed", join(good).substr(0, join(good).size() - 1), mismatch},
        {"empty", "", mismatch},
        {"node first", edited([](Lines& l) { l.erase(l.begin()); }), header},
        {"empty object first", edited([](Lines& l) { l[0] = "{}"; }), header},
        {"header with nodes", edited([&](Lines& l) {
             // Takes the bare node out of its line by cutting the opening wrapper and the last
             // closing brace, then puts it in the header's list. The node is sound in itself; the
             // fault is that a header must keep its list empty.
             l[0] = replace(l[0], "\"nodes\":[]",
                            "\"nodes\":[" +
                                replace(l[1], "{\"node\":", "")
                                    .substr(0, replace(l[1], "{\"node\":", "").size() - 1) +
                                "]");
         }),
         header},
        {"empty object later", edited([](Lines& l) { l.insert(l.begin() + 2, "{}"); }),
         std::string(ScanTreeArchive::kInvalidRecord)},
        {"blank line later", edited([](Lines& l) { l.insert(l.begin() + 2, ""); }), "JSONDecoder"},
        {"out of order", edited([](Lines& l) { std::swap(l[3], l[4]); }), hierarchy},
        {"parent is a file",
         edited([&](Lines& l) { l[4] = replace(l[4], "\"parent\":1", "\"parent\":2"); }),
         hierarchy},
        {"parent is a link",
         edited([&](Lines& l) { l[9] = replace(l[9], "\"parent\":0", "\"parent\":8"); }),
         hierarchy},
        {"node with children",
         edited([&](Lines& l) { l[2] = replace(l[2], "\"children\":[]", "\"children\":[3]"); }),
         hierarchy},
        {"more nodes", edited([&](Lines& l) {
             // The header announces nine nodes, ids 0 to 8. This tenth one has the right next id
             // and a name of its own, so the count is what refuses it. A node too few is a
             // mismatch instead, as that shows only at the end of the file.
             l.push_back(replace(replace(l[9], "\"id\":8", "\"id\":9"), "\"name\":\"empty\"",
                                 "\"name\":\"more\""));
         }),
         hierarchy},
        {"fewer nodes", edited([](Lines& l) { l.pop_back(); }), mismatch},
        {"no expected nodes", edited([&](Lines& l) {
             // A tree has at least its root, so zero nodes cannot be right.
             l[0] = replace(l[0], "\"expectedNodes\":9", "\"expectedNodes\":0");
         }),
         counts},
        {"too many allocations", edited([&](Lines& l) {
             // Ten details for nine nodes, more than one for each.
             l[0] = replace(l[0], "\"expectedAllocations\":0", "\"expectedAllocations\":10");
         }),
         counts},
        {"allocation beyond count", edited([](Lines& l) {
             // The header announces 0 details, so the first one is already too many, although the
             // node it names exists.
             l.push_back(
                 R"({"allocation":{"nodeID":2,"reportedBytes":1,"sharesStorage":true,"linkCount":2}})");
         }),
         std::string(ScanTreeArchive::kInvalidAllocation)},
        {"other start",
         edited([&](Lines& l) { l[0] = replace(l[0], "\"started\":", "\"started\":1"); }),
         mismatch},
        {"long line", edited([](Lines& l) { l.push_back(std::string((1 << 20) + 1, ' ')); }),
         std::string(ScanTreeArchive::kOversizedRecord)},
        {"validation",
         edited([&](Lines& l) { l[6] = replace(l[6], "\"name\":\"x.bin\"", "\"name\":\"..\""); }),
         "Snapshot"},
    };
    for (const Case& c : cases) {
        // Replaces the whole file at the same path, so no case inherits from the one before, while
        // the record stays that of the undamaged tree.
        writeFile(path, c.content);
        EXPECT_EQ(treeError(record, dir.root()), c.error) << c.name;
    }
}

TEST(ScanTreeArchive, RefusesOlderRecordsLinksFoldersAndFilesThatChange) {
    TempDir dir;
    ScanResult scan = sampleScan();
    SavedScanSnapshot record = recordFor(scan);
    SavedScanSnapshot older = record;
    // No tree has been written yet, still the answer is kSummaryOnly and not kUnavailable: the
    // record's version is judged ahead of the file. An absent version and the unknown version 2
    // are treated alike.
    older.fullTreeVersion.reset();
    EXPECT_EQ(treeError(older, dir.root()), ScanTreeArchive::kSummaryOnly);
    older.fullTreeVersion = 2;
    EXPECT_EQ(treeError(older, dir.root()), ScanTreeArchive::kSummaryOnly);
    EXPECT_EQ(treeError(record, dir.root()), ScanTreeArchive::kUnavailable);

    ScanTreeArchive::write(scan, Uuid::random(), dir.root(), kBigBudget);
    // The folder holds a single file, so list()[0] is the tree just written and the link has a
    // real target. kUnavailable is then about the link itself.
    dir.symlink(dir.list()[0], ScanTreeArchive::fileName(record.id));
    EXPECT_EQ(treeError(record, dir.root()), ScanTreeArchive::kUnavailable);

    TempDir folder;
    folder.mkdir(ScanTreeArchive::fileName(record.id));
    EXPECT_EQ(treeError(record, folder.root()), ScanTreeArchive::kInvalidFile);

    // The header's start date must be the record's, to the last bit.
    TempDir other;
    ScanResult later = scan;
    // One microsecond off, so a comparison with some tolerance could take the tree of another scan
    // for this one.
    later.started = Date{scan.started.secondsSinceReferenceDate + 1e-6};
    ScanTreeArchive::write(later, record.id, other.root(), kBigBudget);
    EXPECT_EQ(treeError(record, other.root()), ScanTreeArchive::kMismatch);

    // A file whose modification time changes while it is read is refused.
    TempDir changing;
    ScanTreeArchive::write(scan, record.id, changing.root(), kBigBudget);
    // Reads through the real layer, then sets the file's times to one second after the epoch. The
    // bytes and the count are passed on unchanged, so the altered time is what makes the read
    // fail.
    struct Toucher final : ForwardingFileLayer {
        std::string path;
        ssize_t read(int fd, void* b, size_t s) override {
            ssize_t n = system().read(fd, b, s);
            struct timeval times[2] = {{1, 0}, {1, 0}};
            ::utimes(path.c_str(), times);
            return n;
        }
    } toucher;
    // utimes takes a path and not a descriptor, so the toucher has to know the name of the file
    // being read.
    toucher.path = ScanTreeArchive::url(record.id, changing.root());
    EXPECT_EQ(
        errorOf([&] { ScanTreeArchive::read(record, changing.root(), {}, toucher); }).message(),
        ScanTreeArchive::kMismatch);
}

TEST(ScanTreeArchive, FailedStepsAndCancellationLeaveNothingBehind) {
    ScanResult scan = sampleScan(300);
    SavedScanSnapshot record = recordFor(scan);
    for (const char* op : {"write", "fsync", "link"}) {
        TempDir dir;
        FaultyFileLayer layer;
        // Publishing falls back from link to an exclusive rename: fail both.
        layer.filter = [op](std::string_view o) {
            // op is wrapped in a string_view because == between two C strings would compare
            // addresses, not characters.
            return o == op || (op == std::string_view("link") && o == "rename");
        };
        layer.failAt = 1;
        // The fault has to last: when link is chosen, the first failure is the link itself, and
        // the rename that follows it must fail too.
        layer.sticky = true;
        EngineError error = errorOf(
            [&] { ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget, {}, layer); });
        // A failed fsync already counts as a failure to publish; of these three steps just the
        // write ends in kCannotFinish.
        EXPECT_EQ(error.message(), std::string_view(op) == "write"
                                       ? ScanTreeArchive::kCannotFinish
                                       : ScanTreeArchive::kCannotPublish)
            << op;
        EXPECT_TRUE(dir.list().empty()) << op;
    }
    // Without hard links (FUSE, exFAT) the exclusive rename publishes the tree.
    TempDir noLinks;
    FaultyFileLayer linkless;
    linkless.filter = [](std::string_view o) { return o == "link"; };
    linkless.failAt = 1;
    // EPERM is what link reports on Linux when the file system has no hard links.
    linkless.error = EPERM;
    // Lasts into the second write below, so that one too has to go through the rename.
    linkless.sticky = true;
    ScanTreeArchive::write(scan, record.id, noLinks.root(), kBigBudget, {}, linkless);
    EXPECT_EQ(noLinks.list(), (std::vector<std::string>{ScanTreeArchive::fileName(record.id)}));
    EXPECT_EQ(ScanTreeArchive::read(record, noLinks.root()).nodes.size(), scan.nodes.size());
    EXPECT_EQ(errorOf([&] {
                  ScanTreeArchive::write(scan, record.id, noLinks.root(), kBigBudget, {}, linkless);
              }).message(),
              ScanTreeArchive::kCannotPublish)
        << "the rename never replaces a published tree either";

    TempDir dir;
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_THROW(ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget, cancel),
                 CancelledError);
    EXPECT_TRUE(dir.list().empty());
    // The cancelled write left nothing, so the id is still free. The read below then has a
    // complete tree before it, and the token is what stops it.
    ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget);
    EXPECT_THROW(ScanTreeArchive::read(record, dir.root(), cancel), CancelledError);

    FaultyFileLayer reads;
    reads.filter = [](std::string_view o) { return o == "read"; };
    // An I/O error has its own sentence, so a failing disk is not mistaken for a damaged tree.
    reads.failAt = 1;
    EXPECT_EQ(errorOf([&] { ScanTreeArchive::read(record, dir.root(), {}, reads); }).message(),
              ScanTreeArchive::kCannotRead);
}

TEST(ScanTreeArchive, TreesOfManyEncodingBlocksKeepTheirOrderAndLimits) {
    TempDir dir;
    ScanResult scan = sampleScan(20000);  // several blocks of parallel encoding
    SavedScanSnapshot record = recordFor(scan);
    ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget);
    // Its length sets the tight budget below, and its bytes are the reference for the last check.
    const std::string written = readFile(ScanTreeArchive::url(record.id, dir.root()));
    ScanResult back = ScanTreeArchive::read(record, dir.root());
    // However the blocks are encoded, their lines must land in node order; a block out of place
    // would show up here or be refused by the read.
    EXPECT_EQ(scanjson::encode(back), scanjson::encode(scan));

    // A budget that ends inside a late block fails with the storage limit.
    TempDir tight;
    // One byte short: there is room for everything before the last line, and still no part of the
    // tree may remain.
    EXPECT_EQ(errorOf([&] {
                  ScanTreeArchive::write(scan, record.id, tight.root(),
                                         static_cast<int64_t>(written.size()) - 1);
              }).message(),
              ScanTreeArchive::kStorageLimit);
    EXPECT_TRUE(tight.list().empty());
    // A budget of exactly the file's length is enough, and the same id can be used because the
    // refused write left nothing.
    ScanTreeArchive::write(scan, record.id, tight.root(), static_cast<int64_t>(written.size()));
    EXPECT_EQ(readFile(ScanTreeArchive::url(record.id, tight.root())), written)
        << "the same bytes, whatever the budget";
}

TEST(ScanTreeArchive, TreesOfSeveralWavesReportTheirFirstBadLine) {
    TempDir dir;
    // Lines are encoded and decoded in waves of a few thousand: this tree
    // spans several, so a late bad line is met in a later wave.
    ScanResult scan = sampleScan(25000);
    SavedScanSnapshot record = recordFor(scan);
    ScanTreeArchive::write(scan, record.id, dir.root(), kBigBudget);
    const std::string path = ScanTreeArchive::url(record.id, dir.root());
    const std::string written = readFile(path);
    // Shows first that the undamaged tree reads well, so the faults below come from the edits.
    EXPECT_EQ(scanjson::encode(ScanTreeArchive::read(record, dir.root())), scanjson::encode(scan));

    const std::vector<std::string> good = linesOf(written);
    ASSERT_GT(good.size(), 25000u);
    // Far enough from the end that nearEnd + 1, which one case copies, is still a node line.
    const size_t nearEnd = good.size() - 10;
    auto withEdits = [&](const std::vector<std::pair<size_t, std::string>>& edits, bool longLineAtEnd) {
        std::vector<std::string> lines = good;
        for (const auto& [at, text] : edits) {
            lines[at] = text;
        }
        if (longLineAtEnd) {
            lines.push_back(std::string((1 << 20) + 1, ' '));
        }
        std::string out;
        for (const auto& l : lines) {
            out += l + "\n";
        }
        return out;
    };
    const std::string hierarchy(ScanTreeArchive::kInvalidHierarchy);
    struct Case {
        const char* name;
        std::string content;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"blank line early, long line at the end", withEdits({{100, ""}}, true), "JSONDecoder"},
        {"blank line near the end, long line after it", withEdits({{nearEnd, ""}}, true), "JSONDecoder"},
        {"long line at the end only", withEdits({}, true), std::string(ScanTreeArchive::kOversizedRecord)},
        {"late node out of place", withEdits({{nearEnd, good[nearEnd + 1]}}, false), hierarchy},
        {"out of place before a blank line", withEdits({{15000, good[15001]}, {20000, ""}}, false), hierarchy},
        {"blank line before one out of place", withEdits({{15000, ""}, {20000, good[20001]}}, false),
         "JSONDecoder"},
    };
    for (const Case& c : cases) {
        writeFile(path, c.content);
        EXPECT_EQ(treeError(record, dir.root()), c.error) << c.name;
    }

    // A write that fails while the next wave is being encoded leaves nothing.
    TempDir failing;
    FaultyFileLayer layer;
    layer.filter = [](std::string_view o) { return o == "write"; };
    // Eleven writes go through before the twelfth fails, so part of the tree has been written and
    // must be removed. A scan small enough to need fewer writes would never reach the fault.
    layer.failAt = 12;
    EXPECT_EQ(errorOf([&] { ScanTreeArchive::write(scan, record.id, failing.root(), kBigBudget, {}, layer); })
                  .message(),
              ScanTreeArchive::kCannotFinish);
    EXPECT_TRUE(failing.list().empty());
}
