// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/history/ScanFileIndex.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Exercises the on-disk list of a scan's files: one JSON header line, then one JSON line per
// entry, which ScanFileIndex::write produces and read hands back through a callback. Some tests
// write an index from a built scan and read it again; others put hand-made text under the final
// name and look at the fault that read reports. readAll serves reads meant to succeed, indexError
// those that may fail. One fixed id gives a known file name, and because a write never replaces an
// index, each further successful write of that id needs a new TempDir.
const Uuid kId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// 2 to the 40th bytes, far more than these scans produce, so a kStorageLimit fault under this
// budget comes from the length of a line and not from the total.
constexpr int64_t kBigBudget = int64_t{1} << 40;

// Entries arrive while the read runs and the header only when it returns, so both are kept here
// for checks made afterwards.
struct ReadResult {
    ScanFileIndex::Header header;
    std::vector<ScanFileEntry> entries;
};

// Catches nothing: a fault leaves as the exception that read threw, and the entries gathered until
// then are lost with the local result.
ReadResult readAll(const std::string& dir, const Uuid& id = kId) {
    ReadResult result;
    result.header =
        ScanFileIndex::read(id, dir, [&](const ScanFileEntry& e) { result.entries.push_back(e); });
    return result;
}

// Turns the outcome of a read into one string that a table can hold. A fault of the index's own
// domain gives its message; a fault of another domain gives just the domain's name, so the tables
// can expect "JSONDecoder" without fixing the decoder's wording. Exceptions that are not an
// EngineError pass through.
std::string indexError(const std::string& dir, std::vector<ScanFileEntry>* seen = nullptr) {
    try {
        ScanFileIndex::read(kId, dir, [&](const ScanFileEntry& e) {
            // Entries are stored as they come, so after a fault seen still holds those delivered
            // before it, and the damage table can count them.
            if (seen)
                seen->push_back(e);
        });
    } catch (const EngineError& e) {
        return e.domain() == "ScanFileIndex" ? e.message() : e.domain();
    }
    return "";
}

// Stops right after the colon of entryCount; the tests add the number, the closing brace and the
// line feed. They add them as a std::string because two plain C strings cannot be joined with a
// plus sign.
const char* kHeader = R"({"version":1,"root":"/r","started":1.5,"partial":false,"entryCount":)";

// The path goes in unescaped, so a caller can pass a JSON escape through to the file: the NUL case
// does this, and the decoder, not this function, turns the escape into a NUL. A path with a bare
// quote would break the line.
std::string entryLine(const std::string& path, int64_t size = 1) {
    return R"({"path":")" + path + R"(","logicalBytes":)" + std::to_string(size) +
           R"(,"allocatedBytes":4096,"modified":2.25,"isSymlink":false})" + "\n";
}

}  // namespace

TEST(ScanFileIndex, WritesEveryFileWithItsRelativePathAndReadsItBack) {
    TempDir dir;
    ScanResult scan = sampleScan();
    ScanFileIndex::write(scan, kId, dir.root(), kBigBudget);
    EXPECT_EQ(ScanFileIndex::url(kId, dir.root()),
              dir.path(".E621E1F8-C36C-495A-93FC-0C247A3E6E5F.index"));
    // Read and write for the owner, nothing for group and others.
    EXPECT_EQ(modeOf(ScanFileIndex::url(kId, dir.root())), 0600);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{".E621E1F8-C36C-495A-93FC-0C247A3E6E5F.index"}))
        << "no temporary is left";

    ReadResult read = readAll(dir.root());
    EXPECT_EQ(read.header.version, 1);
    EXPECT_EQ(read.header.root, "/data/project");
    // There is no tolerance in this comparison, so the date's text form must carry enough digits
    // to give back the same double.
    EXPECT_EQ(read.header.started, scan.started) << "bit-exact";
    EXPECT_FALSE(read.header.partial);
    // Folders are not counted: the five are the four files and the link listed below.
    EXPECT_EQ(read.header.entryCount, 5);
    std::vector<std::string> paths;
    for (const auto& e : read.entries)
        paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"src/main.c", "src/util.c", "src/deep/x.bin",
                                               "README", "link"}));
    EXPECT_EQ(read.entries[2].logicalBytes, 1 << 20);
    // Entry and node numbers drift apart because a folder takes a node but no entry: entry 0,
    // src/main.c, is node 2.
    EXPECT_EQ(read.entries[0].modified, scan.nodes[2].modified);
    EXPECT_TRUE(read.entries[4].isSymlink);
}

TEST(ScanFileIndex, RootsFoldersAndLinksBecomeEntriesByTheRule) {
    TempDir dir;
    // Only folders: a header with no entries.
    ScanBuilder folders("/r");
    // The inner call runs first and its id becomes the parent, which gives the folders a and a/b.
    folders.addDirectory(folders.addDirectory(ScanBuilder::kRoot, "a"), "b");
    ScanFileIndex::write(folders.finish(), kId, dir.root(), kBigBudget);
    ReadResult empty = readAll(dir.root());
    EXPECT_EQ(empty.header.entryCount, 0);
    EXPECT_TRUE(empty.entries.empty());

    // A single-file scan: one entry named after the root node.
    TempDir file;
    // Built by hand, with a plain file as node 0. In the scans around it the root is a folder and
    // gives no entry, so the writer has to look at the root's kind and cannot simply pass over
    // node 0.
    ScanResult single;
    single.rootPath = "/r/notes.txt";
    DiskNode root;
    root.name = single.names->intern("notes.txt");
    root.logicalBytes = 7;
    single.nodes.push_back(root);
    ScanFileIndex::write(single, kId, file.root(), kBigBudget);
    ReadResult one = readAll(file.root());
    ASSERT_EQ(one.entries.size(), 1u);
    EXPECT_EQ(one.entries[0].path, "notes.txt");

    // A link to a folder is an entry, and nothing is built below it.
    TempDir link;
    ScanBuilder b("/r");
    int64_t l = b.addDirectory(ScanBuilder::kRoot, "to-folder");
    // The node was added as a folder, so the flag alone decides here: with it the node gets an
    // entry, without it none.
    b.node(l).isSymlink = true;
    ScanFileIndex::write(b.finish(), kId, link.root(), kBigBudget);
    ReadResult linked = readAll(link.root());
    ASSERT_EQ(linked.entries.size(), 1u);
    EXPECT_TRUE(linked.entries[0].isSymlink);

    ScanBuilder below("/r");
    int64_t l2 = below.addDirectory(ScanBuilder::kRoot, "to-folder");
    // A link counts as a leaf, like a file, so a child below it makes the whole scan unfit for
    // writing.
    below.addFile(l2, "inside", 1, 1);
    ScanResult broken = below.finish();
    broken.nodes[static_cast<size_t>(l2)].isSymlink = true;
    TempDir b2;
    EXPECT_EQ(errorOf([&] { ScanFileIndex::write(broken, kId, b2.root(), kBigBudget); }).message(),
              ScanFileIndex::kBadHierarchy);
    EXPECT_TRUE(b2.list().empty());
}

TEST(ScanFileIndex, PartialCoverageFollowsSkipsErrorsAndTheRootFlag) {
    struct Case {
        const char* name;
        std::function<void(ScanResult&)> edit;
        bool partial;
    };
    // One sign is enough to make the header partial: a skipped count of 1, a recorded error, or
    // the incomplete flag on node 0. An absent flag is no sign, so such a scan still counts as
    // complete.
    const std::vector<Case> cases = {
        {"complete", [](ScanResult&) {}, false},
        {"skipped", [](ScanResult& s) { s.skipped = 1; }, true},
        {"error", [](ScanResult& s) { s.errors = {"/r/x: Permission denied"}; }, true},
        {"root incomplete", [](ScanResult& s) { s.nodes[0].isScanIncomplete = OptionalFlag::True; },
         true},
        {"flag absent", [](ScanResult& s) { s.nodes[0].isScanIncomplete = OptionalFlag::Absent; },
         false},
    };
    for (const Case& c : cases) {
        // A fresh folder per case, since the second write of kId into the same one would be
        // refused.
        TempDir dir;
        ScanResult scan = sampleScan();
        c.edit(scan);
        ScanFileIndex::write(scan, kId, dir.root(), kBigBudget);
        EXPECT_EQ(readAll(dir.root()).header.partial, c.partial) << c.name;
    }
}

TEST(ScanFileIndex, WriterLimitsLeaveNoFile) {
    TempDir dir;
    ScanResult scan = sampleScan();
    ScanFileIndex::write(scan, kId, dir.root(), kBigBudget);
    // Measured from a real write, so the test follows the format: the same scan must fit in size
    // bytes and fail in size - 1.
    const auto size = static_cast<int64_t>(readFile(ScanFileIndex::url(kId, dir.root())).size());

    Uuid other = Uuid::random();
    TempDir exact;
    ScanFileIndex::write(scan, other, exact.root(), size);
    EXPECT_EQ(exact.list().size(), 1u) << "a budget equal to the file size is enough";

    TempDir tight;
    EXPECT_EQ(errorOf([&] { ScanFileIndex::write(scan, kId, tight.root(), size - 1); }).message(),
              ScanFileIndex::kStorageLimit);
    // Ten bytes cannot hold even the header line, whereas size - 1 is enough for everything before
    // the last line. Neither may leave a file.
    EXPECT_EQ(errorOf([&] { ScanFileIndex::write(scan, kId, tight.root(), 10); }).message(),
              ScanFileIndex::kStorageLimit);
    EXPECT_TRUE(tight.list().empty());

    // A name of more than 1 MiB makes a line over the line limit.
    ScanBuilder b("/r");
    // The name alone is 1,048,577 bytes. The fault is kStorageLimit although the budget is huge,
    // so line length and total size share one sentence.
    b.addFile(ScanBuilder::kRoot, std::string((1 << 20) + 1, 'n'), 1, 1);
    EXPECT_EQ(
        errorOf([&] { ScanFileIndex::write(b.finish(), kId, tight.root(), kBigBudget); }).message(),
        ScanFileIndex::kStorageLimit);
    EXPECT_TRUE(tight.list().empty());

    // The limit counts entries, not nodes: 2,000,001 folders write an index
    // of no entries, 2,000,001 files are refused before any line.
    for (bool files : {false, true}) {
        ScanBuilder many("/r");
        // The bound is inclusive, so the loop adds one node more than kMaxEntries.
        for (int64_t i = 0; i <= ScanFileIndex::kMaxEntries; ++i) {
            if (files) {
                many.addFile(ScanBuilder::kRoot, "f" + std::to_string(i), 1, 1);
            } else {
                many.addDirectory(ScanBuilder::kRoot, "d" + std::to_string(i));
            }
        }
        TempDir into;
        const ScanResult manyNodes = many.finish();
        if (files) {
            EXPECT_EQ(errorOf([&] { ScanFileIndex::write(manyNodes, kId, into.root(), kBigBudget); }).message(),
                      ScanFileIndex::kTooManyNodes);
            EXPECT_TRUE(into.list().empty());
        } else {
            ScanFileIndex::write(manyNodes, kId, into.root(), kBigBudget);
            EXPECT_EQ(into.list().size(), 1u);
        }
    }

    // The folder has to exist before a write; a missing one ends in kCannotCreate.
    EXPECT_EQ(errorOf([&] {
                  ScanFileIndex::write(scan, kId, dir.path("missing"), kBigBudget);
              }).message(),
              ScanFileIndex::kCannotCreate);
    EXPECT_FALSE(::access(dir.path("missing").c_str(), F_OK) == 0)
        << "the writer creates no folder";
}

TEST(ScanFileIndex, BrokenHierarchiesAndSecondWritesFail) {
    TempDir dir;
    ScanBuilder fileParent("/r");
    int64_t f = fileParent.addFile(ScanBuilder::kRoot, "f", 1, 1);
    fileParent.addFile(ScanBuilder::kRoot, "g", 1, 1);
    ScanResult scan = fileParent.finish();
    // The nodes are the root 0, f 1 and g 2. Putting g below f keeps the parent's id lower than
    // the child's but makes a file a parent.
    scan.nodes[2].parentId = f;
    EXPECT_EQ(errorOf([&] { ScanFileIndex::write(scan, kId, dir.root(), kBigBudget); }).message(),
              ScanFileIndex::kBadHierarchy);
    // Now f names node 2, which comes after it, as its parent. g goes back under the root, so f's
    // link is what breaks the hierarchy.
    scan.nodes[1].parentId = 2;
    scan.nodes[2].parentId = 0;
    EXPECT_EQ(errorOf([&] { ScanFileIndex::write(scan, kId, dir.root(), kBigBudget); }).message(),
              ScanFileIndex::kBadHierarchy);
    EXPECT_TRUE(dir.list().empty());

    // The refused writes left nothing behind, so this one can still use the same id.
    ScanFileIndex::write(sampleScan(), kId, dir.root(), kBigBudget);
    const std::string first = readFile(ScanFileIndex::url(kId, dir.root()));
    // sampleScan(3) holds three more files than the first scan, so an overwrite would show in the
    // bytes compared below.
    EXPECT_EQ(errorOf([&] {
                  ScanFileIndex::write(sampleScan(3), kId, dir.root(), kBigBudget);
              }).message(),
              ScanFileIndex::kCannotPublish);
    EXPECT_EQ(readFile(ScanFileIndex::url(kId, dir.root())), first);
    EXPECT_EQ(dir.list().size(), 1u);
}

TEST(ScanFileIndex, DamagedFilesFailWithTheirOwnSentence) {
    struct Case {
        const char* name;
        std::string content;
        std::string error;
        // Number of entries the callback gets before the read ends. It can be above zero in a
        // failing case, because entries are handed out before the end of the file is checked:
        // "more entries" delivers two and then fails against a header count of 1.
        size_t entriesSeen = 0;
    };
    const std::string ok(""), incomplete(ScanFileIndex::kIncomplete),
        record(ScanFileIndex::kInvalidRecord), version(ScanFileIndex::kUnsupportedVersion),
        tooLarge(ScanFileIndex::kRecordTooLarge);
    const std::string h1 = kHeader + std::string("1}\n");
    const std::string h2 = kHeader + std::string("2}\n");
    // The sentence depends on the check that meets the fault. A cut line or a wrong number of
    // entries is incomplete, a well-formed entry with a forbidden value is an invalid record, and
    // text that does not decode keeps the decoder's domain. A count below 0 or above 2,000,000 is
    // answered like an unknown version. A doubled slash in a path is accepted; dot parts, a
    // leading slash, a NUL or an empty path are not. Length outranks a missing line feed:
    // 1,048,578 bytes without an end are too large, not incomplete.
    const std::vector<Case> cases = {
        {"valid", h1 + entryLine("a/b"), ok, 1},
        {"doubled slash", h1 + entryLine("a//b"), ok, 1},
        {"no final line feed", h1 + entryLine("a").substr(0, entryLine("a").size() - 1),
         incomplete},
        {"empty file", "", incomplete},
        {"header only", h1, incomplete},
        {"fewer entries", h2 + entryLine("a"), incomplete, 1},
        {"more entries", h1 + entryLine("a") + entryLine("b"), incomplete, 2},
        {"dot-dot", h1 + entryLine("a/../b"), record},
        {"dot", h1 + entryLine("./b"), record},
        {"absolute", h1 + entryLine("/a"), record},
        {"empty path", h1 + entryLine(""), record},
        {"nul in path", h1 + entryLine("a\\u0000b"), record},
        {"negative size", h1 + entryLine("a", -1), record},
        {"version 2",
         R"({"version":2,"root":"/r","started":1.5,"partial":false,"entryCount":0})"
         "\n",
         version},
        {"negative count", kHeader + std::string("-1}\n"), version},
        {"count over limit", kHeader + std::string("2000001}\n"), version},
        {"blank line", h1 + "\n", "JSONDecoder"},
        {"missing key",
         h1 + R"({"path":"a","logicalBytes":1,"allocatedBytes":1,"modified":1})"
              "\n",
         "JSONDecoder"},
        {"wrong type",
         h1 + R"({"path":"a","logicalBytes":"1","allocatedBytes":1,"modified":1,"isSymlink":false})"
              "\n",
         "JSONDecoder"},
        {"header not an object", "[1]\n", "JSONDecoder"},
        {"long line", h1 + "{\"path\":\"" + std::string(1 << 20, 'a') + "\"}\n", tooLarge},
        {"long unfinished line", h1 + std::string((1 << 20) + 2, 'a'), tooLarge},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Goes straight to the final name, past the writer, so the reader meets content that the
        // writer would not produce.
        writeFile(ScanFileIndex::url(kId, dir.root()), c.content);
        std::vector<ScanFileEntry> seen;
        EXPECT_EQ(indexError(dir.root(), &seen), c.error) << c.name;
        EXPECT_EQ(seen.size(), c.entriesSeen) << c.name;
    }
}

TEST(ScanFileIndex, EntryLinesInAnyValidFormReadAsTheWritersForm) {
    // The writer's own form is read directly; every other spelling goes to
    // the general reader, which must give the same entry or the same fault.
    struct Case {
        const char* name;
        std::string line;
        std::string error;  // empty: reads as `expected`
    };
    // The bytes C3 A9 are é in UTF-8. 2.25 has an exact binary form, so 2.25 and 225e-2 must give
    // the same double.
    const ScanFileEntry expected{"d/caf\xC3\xA9", 12, 4096, Date{2.25}, false};
    const std::string writers =
        R"({"path":"d/café","logicalBytes":12,"allocatedBytes":4096,"modified":2.25,"isSymlink":false})";
    const std::string decoder("JSONDecoder"), record(ScanFileIndex::kInvalidRecord);
    // Escapes, key order, spaces and an unknown key may vary without changing the entry. 012 and
    // text after the closing brace are not JSON, and a lone E9 byte is not UTF-8, so those end in
    // the decoder. -12 is a good JSON number and decodes; the index then refuses it as a record.
    const std::vector<Case> cases = {
        {"the writer's form", writers, ""},
        {"escaped slash",
         R"({"path":"d\/café","logicalBytes":12,"allocatedBytes":4096,"modified":2.25,"isSymlink":false})", ""},
        {"escaped letter",
         R"({"path":"d/caf\u00e9","logicalBytes":12,"allocatedBytes":4096,"modified":2.25,"isSymlink":false})", ""},
        {"other key order",
         R"({"isSymlink":false,"modified":2.25,"allocatedBytes":4096,"logicalBytes":12,"path":"d/café"})", ""},
        {"spaces", R"({ "path" : "d/café", "logicalBytes" : 12, "allocatedBytes" : 4096, "modified" : 2.25, "isSymlink" : false } )", ""},
        {"exponent date",
         R"({"path":"d/café","logicalBytes":12,"allocatedBytes":4096,"modified":225e-2,"isSymlink":false})", ""},
        {"unknown key after",
         R"({"path":"d/café","logicalBytes":12,"allocatedBytes":4096,"modified":2.25,"isSymlink":false,"x":1})", ""},
        {"trailing text", writers + "x", decoder},
        {"leading zero",
         R"({"path":"d/café","logicalBytes":012,"allocatedBytes":4096,"modified":2.25,"isSymlink":false})", decoder},
        {"size as text",
         R"({"path":"d/café","logicalBytes":"12","allocatedBytes":4096,"modified":2.25,"isSymlink":false})", decoder},
        {"negative size",
         R"({"path":"d/café","logicalBytes":-12,"allocatedBytes":4096,"modified":2.25,"isSymlink":false})", record},
        {"not UTF-8",
         "{\"path\":\"d/caf\xE9\",\"logicalBytes\":12,\"allocatedBytes\":4096,\"modified\":2.25,\"isSymlink\":false}",
         decoder},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The header announces one entry, so a line that reads well completes the index and a
        // fault can only be the line's.
        writeFile(ScanFileIndex::url(kId, dir.root()), kHeader + std::string("1}\n") + c.line + "\n");
        std::vector<ScanFileEntry> seen;
        EXPECT_EQ(indexError(dir.root(), &seen), c.error) << c.name;
        if (c.error.empty()) {
            // ASSERT leaves the test here, before seen[0] could reach into an empty vector.
            ASSERT_EQ(seen.size(), 1u) << c.name;
            EXPECT_EQ(seen[0], expected) << c.name;
        }
    }
    // Integers past what the direct reader takes still read exactly.
    TempDir dir;
    // Both sizes lie above 2 to the 53rd, where a double no longer holds each integer:
    // 1234567890123456789 would come back from one as 1234567890123456768.
    writeFile(ScanFileIndex::url(kId, dir.root()),
              kHeader + std::string("1}\n") +
                  R"({"path":"big","logicalBytes":9223372036854775807,"allocatedBytes":1234567890123456789,"modified":-1e300,"isSymlink":true})"
                  "\n");
    ReadResult big = readAll(dir.root());
    ASSERT_EQ(big.entries.size(), 1u);
    EXPECT_EQ(big.entries[0], (ScanFileEntry{"big", std::numeric_limits<int64_t>::max(), 1234567890123456789, Date{-1e300}, true}));
}

TEST(ScanFileIndex, OnlyARegularFileUnderTheFinalNameIsRead) {
    TempDir dir;
    EXPECT_EQ(indexError(dir.root()), ScanFileIndex::kUnavailable) << "missing";
    ScanFileIndex::write(sampleScan(), Uuid::random(), dir.root(), kBigBudget);
    // The link's target is a complete index of no entries, so following the link would succeed.
    // The fault is therefore about the link, and it has the same sentence as a missing file.
    dir.write("real.index", kHeader + std::string("0}\n"));
    dir.symlink(dir.path("real.index"), ".E621E1F8-C36C-495A-93FC-0C247A3E6E5F.index");
    EXPECT_EQ(indexError(dir.root()), ScanFileIndex::kUnavailable)
        << "a symbolic link is not followed";

    TempDir folder;
    // Here the name exists but belongs to a folder, which has a sentence of its own, apart from
    // that of a missing file or a link.
    folder.mkdir(".E621E1F8-C36C-495A-93FC-0C247A3E6E5F.index");
    EXPECT_EQ(indexError(folder.root()), ScanFileIndex::kInvalidFile);
}

TEST(ScanFileIndex, FailedReadsConsumerErrorsAndCancellationEndTheRead) {
    TempDir dir;
    ScanFileIndex::write(sampleScan(), kId, dir.root(), kBigBudget);

    FaultyFileLayer layer;
    // Picks out the reads, and failAt = 1 makes the first of them fail, so not even the header
    // arrives.
    layer.filter = [](std::string_view op) { return op == "read"; };
    layer.failAt = 1;
    EXPECT_EQ(errorOf([&] {
                  ScanFileIndex::read(
                      kId, dir.root(), [](const ScanFileEntry&) {}, {}, layer);
              }).message(),
              ScanFileIndex::kCannotRead);

    // An error thrown by the callback must reach the caller of read with its own domain. Wrapped
    // as an index fault, it could not be told from a damaged file.
    EngineError mine("Consumer", 7, "stop here");
    EXPECT_EQ(errorOf([&] {
                  ScanFileIndex::read(kId, dir.root(), [&](const ScanFileEntry&) { throw mine; });
              }).domain(),
              "Consumer");

    CancellationToken cancel;
    // Cancelled before either call starts, so the result does not depend on timing.
    cancel.cancel();
    EXPECT_THROW(ScanFileIndex::read(
                     kId, dir.root(), [](const ScanFileEntry&) {}, cancel),
                 CancelledError);
    TempDir other;
    EXPECT_THROW(ScanFileIndex::write(sampleScan(300), kId, other.root(), kBigBudget, cancel),
                 CancelledError);
    EXPECT_TRUE(other.list().empty());
}

TEST(ScanFileIndex, IndexesOfManyEncodingBlocksKeepNodeOrder) {
    TempDir dir;
    ScanResult scan = sampleScan(20000);
    ScanFileIndex::write(scan, kId, dir.root(), kBigBudget);
    ReadResult read = readAll(dir.root());
    // The 20,000 bulk files follow the five entries of the plain sample, so bulk/file-0 is entry 5
    // and bulk/file-19999 is entry 19999 + 5 = 20004.
    ASSERT_EQ(read.entries.size(), 20005u);
    EXPECT_EQ(read.entries[5].path, "bulk/file-0");
    EXPECT_EQ(read.entries[20004].path, "bulk/file-19999");

    // A broken parent deep in the list is still reported.
    ScanResult broken = scan;
    // The parent's id is higher than the child's, which breaks the rule that parents come first.
    // Thousands of good nodes precede it, and no file with their lines may remain.
    broken.nodes[15000].parentId = 15001;
    TempDir other;
    EXPECT_EQ(errorOf([&] { ScanFileIndex::write(broken, kId, other.root(), kBigBudget); }).message(),
              ScanFileIndex::kBadHierarchy);
    EXPECT_TRUE(other.list().empty());
}

TEST(ScanFileIndex, EveryEntryCarriesItsFoldersPathAcrossEncodingBlocks) {
    // Folders up to six deep, then files dealt out among them, so that
    // neighbouring entries seldom share a folder and blocks of lines begin
    // inside folders.
    ScanBuilder b("/r");
    // Pairs of a folder's node id and its path relative to the root. The root's own path is empty
    // because index paths do not name it.
    std::vector<std::pair<int64_t, std::string>> folders{{ScanBuilder::kRoot, ""}};
    // The root needs its own case: joined with a slash, a file f0 in it would become /f0 instead
    // of f0.
    auto below = [](const std::string& path, const std::string& name) {
        return path.empty() ? name : path + "/" + name;
    };
    for (size_t i = 0; i < 360; ++i) {
        // Each folder becomes the parent of up to three later ones: for i = 4, folders[1] is d0,
        // so the new path is d0/d4. The index is in range because folders holds i + 1 elements at
        // this point. The pair is a copy, so it stays valid when emplace_back moves the vector's
        // storage.
        const auto [parent, path] = folders[i / 3];
        const std::string name = "d" + std::to_string(i);
        folders.emplace_back(b.addDirectory(parent, name), below(path, name));
    }
    std::vector<std::string> expected;
    for (size_t i = 0; i < 5000; ++i) {
        // folders now has 361 elements and 7919 leaves the remainder 338, so f0, f1 and f2 go to
        // elements 0, 338 and 315. 338 and 361 share no factor, so every folder gets a file before
        // one gets its second, and two files in a row never share a folder.
        const auto& [parent, path] = folders[i * 7919 % folders.size()];
        const std::string name = "f" + std::to_string(i);
        b.addFile(parent, name, 1, 1);
        // Filled in step with addFile, because the index lists files in node order and not folder
        // by folder.
        expected.push_back(below(path, name));
    }
    TempDir dir;
    ScanFileIndex::write(b.finish(), kId, dir.root(), kBigBudget);
    std::vector<std::string> paths;
    // The loop refers to a member of the returned temporary, which keeps the whole ReadResult
    // alive until the loop ends.
    for (const ScanFileEntry& entry : readAll(dir.root()).entries) {
        paths.push_back(entry.path);
    }
    EXPECT_EQ(paths, expected);
}
