// SPDX-License-Identifier: MIT
// The exact bytes of the saved companions. Any change in how they are
// encoded, split into blocks, ordered or written must leave these unchanged:
// the small tree is compared line by line, the large one (many encoding
// blocks and waves, several writes) by size and digest.
#include <gtest/gtest.h>

#include <cstdio>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/scan/ScanJson.h"
#include "history/HistoryFixtures.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Builds two scans and writes the companions of each by two routes, directly through the index and
// tree writers and through the store's save. Both routes are held to the same expected bytes
// although ids and save times differ, so the files may depend on the scan alone. The tree is also
// read back and its JSON compared with that of the scan it came from. The budget given to the
// direct writers is far above the roughly 10.8 million bytes of the larger tree.
constexpr int64_t kBigBudget = int64_t{1} << 40;

// Names that need escaping or are not ASCII, flags of every kind, exact
// fractions, 64-bit device and inode numbers, children that are not
// consecutive ids, allocation details, errors and evidence in the header.
ScanResult awkwardScan() {
    // The literal is split after \x9F because a hex escape takes in all hex digits that follow,
    // and "e" is one.
    ScanBuilder b("/data/Stra\xC3\x9F" "e \"q\"", exactDate(712345678.0));
    // A time before the reference date: -5 plus the fixture's fraction is written as
    // -4.876543210988.
    const int64_t a = b.addDirectory(ScanBuilder::kRoot, "a\\b\tc", exactDate(-5.0));
    const int64_t emoji = b.addDirectory(ScanBuilder::kRoot, "\xF0\x9F\x93\x81 r\xC3\xA9sum\xC3\xA9");
    b.addFile(a, "quote\"d", 12, 4096, exactDate(1.5));
    b.addFile(emoji, "ctl\x01" "x", 0, 0, exactDate(2.0));
    // 2^40 bytes, beyond 32 bits. With the 12 bytes of the quoted file, the folder above and the
    // root total 1099511627788.
    const int64_t late = b.addFile(a, "late", int64_t{1} << 40, (int64_t{1} << 40) + 4096,
                                   exactDate(3.0));
    b.addSymlink(emoji, "to\xE2\x80\xA2nowhere", exactDate(4.0));
    const int64_t locked = b.addDirectory(a, "locked");
    // These flags are written for directories only. An unset one comes out as false, as node 0
    // shows, just like the explicit False below.
    b.node(locked).isContentsUnreadable = OptionalFlag::True;
    b.node(locked).isScanIncomplete = OptionalFlag::True;
    b.node(emoji).isScanIncomplete = OptionalFlag::False;
    // Above the signed 64-bit range; it must be written as 18446744073709551600, not as a negative
    // number.
    b.node(late).device = 0xFFFFFFFFFFFFFFF0ull;
    // 2^53 + 1, the first whole number a double cannot hold; a detour through double would turn it
    // into 9007199254740992.
    b.node(late).inode = 9007199254740993ull;
    ScanResult scan = b.finish();
    scan.elapsed = 0.1;
    scan.skipped = 2;
    scan.processDiskReadBytes = 123456789;
    scan.errors = {"Permission denied: /data/x", "caf\xC3\xA9"};
    scan.incompleteEvidence = std::vector<ScanIncompleteEvidence>{{"a/locked", "unreadable"}};
    scan.incompleteEvidenceTruncated = false;
    // Node 5 stands before node 3 on purpose of the check: the tree file keeps the given order.
    // The absent private size in the second entry leaves its key out of the line.
    scan.fileAllocationDetails = std::vector<FileAllocationDetail>{
        {late, int64_t{1} << 40, int64_t{4096}, true, 3}, {3, 4096, std::nullopt, false, 1}};
    return scan;
}

// Several waves of encoding blocks, deep folders, and an allocation list
// long enough for blocks of its own.
ScanResult largeScan() {
    ScanBuilder b("/large", exactDate(700000000.0));
    std::vector<int64_t> folders{ScanBuilder::kRoot};
    std::vector<FileAllocationDetail> details;
    for (int i = 1; i < 45000; ++i) {
        // Picks a parent among the folders made so far, without random numbers, so the digests
        // stay repeatable. Up to i = 10 this is the root; at i = 11 there are two folders and
        // 87109 % 2 = 1 picks the one made at i = 9.
        const int64_t parent = folders[static_cast<size_t>(i * 7919) % folders.size()];
        const std::string name = (i % 13 == 0 ? "na\xC3\xAFve-" : "entry-") + std::to_string(i);
        // Tested before the symlink rule, so 909, a multiple of both 9 and 101, becomes a folder.
        if (i % 9 == 0) {
            folders.push_back(b.addDirectory(parent, name, exactDate(i * 3.0)));
        } else if (i % 101 == 0) {
            b.addSymlink(parent, name, exactDate(i * 5.0));
        } else {
            // The allocated size is rounded up to whole 4096-byte units: i = 112 has 4144 bytes
            // and gets 8192. Each pass adds one node, so the id equals i.
            const int64_t id = b.addFile(parent, name + ".dat", i * 37, (i * 37 + 4095) / 4096 * 4096,
                                         exactDate(i * 1.25));
            if (i % 3 == 0) {
                // Odd files have a private size and do not share storage, even ones the reverse.
                // For i = 3 the entry is 111 reported bytes, 3 private, not shared, 4 links.
                details.push_back({id, i * 37, i % 2 ? std::optional<int64_t>(i) : std::nullopt,
                                   i % 2 == 0, static_cast<uint32_t>(1 + i % 4)});
            }
        }
    }
    ScanResult scan = b.finish();
    scan.elapsed = 12.5;
    scan.fileAllocationDetails = std::move(details);
    return scan;
}

uint64_t fnv1a(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    // Reading as unsigned char keeps bytes above 127 from being sign-extended, which would change
    // the hash where char is signed. The multiplication wraps modulo 2^64.
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

std::string digestOf(std::string_view bytes) {
    // At most 20 digits, a colon, 16 hex digits and the terminator, 38 characters in all.
    char text[48];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(),
                  static_cast<unsigned long long>(fnv1a(bytes)));
    return text;
}

// What one route produced, held as strings so that it outlasts the temporary folder.
struct Companions {
    std::string index;
    std::string tree;
    std::string reopened;  // the tree read back, as one JSON document
};

// Both files are written under one id and the record is made by hand with that id, because the
// reader finds the tree through a record. The files are read before the folder is removed on
// return.
Companions writtenAlone(const ScanResult& scan) {
    TempDir dir;
    const Uuid id = Uuid::random();
    ScanFileIndex::write(scan, id, dir.root(), kBigBudget);
    ScanTreeArchive::write(scan, id, dir.root(), kBigBudget);
    SavedScanSnapshot record(id, Date::now(), SnapshotArchive::compact(scan));
    record.fullTreeVersion = 1;
    return {readFile(ScanFileIndex::url(id, dir.root())),
            readFile(ScanTreeArchive::url(id, dir.root())),
            scanjson::encode(ScanTreeArchive::read(record, dir.root()))};
}

Companions savedByTheStore(const ScanResult& scan) {
    TempDir dir;
    SavedScanSnapshot saved =
        SnapshotHistoryStore::save(scan, dir.root(), Date::fromUnix(1700000000.5), true);
    // ASSERT macros need a void function, so a warning is reported here and the run goes on to the
    // byte comparisons.
    EXPECT_FALSE(saved.archivalWarning.has_value()) << saved.archivalWarning.value_or("");
    return {readFile(ScanFileIndex::url(saved.id, dir.root())),
            readFile(ScanTreeArchive::url(saved.id, dir.root())),
            scanjson::encode(ScanTreeArchive::read(saved, dir.root()))};
}

// Only files and symlinks are listed, 4 of the 8 nodes, in id order and with paths relative to the
// root. The start time ends in .1234568 because a double near 7e8 holds no finer fraction; the
// small modified times keep all their digits.
const char* const kAwkwardIndex =
    R"({"version":1,"root":"/data/Straße \"q\"","started":712345678.1234568,"partial":true,"entryCount":4})" "\n"
    R"({"path":"a\\b\tc/quote\"d","logicalBytes":12,"allocatedBytes":4096,"modified":1.623456789012,"isSymlink":false})" "\n"
    R"({"path":"📁 résumé/ctl\u0001x","logicalBytes":0,"allocatedBytes":0,"modified":2.123456789012,"isSymlink":false})" "\n"
    R"({"path":"a\\b\tc/late","logicalBytes":1099511627776,"allocatedBytes":1099511631872,"modified":3.123456789012,"isSymlink":false})" "\n"
    R"({"path":"📁 résumé/to•nowhere","logicalBytes":0,"allocatedBytes":0,"modified":4.123456789012,"isSymlink":true})" "\n";

// One header line, then the 8 nodes in id order, then the 2 allocations, matching the expected
// counts in the header. The children lists are written empty; the parent field carries the
// structure, and the reopened scan must still equal the original.
const char* const kAwkwardTree =
    R"({"header":{"rootPath":"\/data\/Straße \"q\"","nodes":[],"started":712345678.1234568,"elapsed":0.1,"processDiskReadBytes":123456789,"errors":["Permission denied: \/data\/x","café"],"skipped":2,"incompleteEvidence":[{"path":"a\/locked","reason":"unreadable"}],"incompleteEvidenceTruncated":false},"allocationRecorded":true,"expectedNodes":8,"expectedAllocations":2})" "\n"
    R"({"node":{"id":0,"isDirectory":true,"isSymlink":false,"isContentsUnreadable":false,"isScanIncomplete":false,"name":"Straße \"q\"","logicalBytes":1099511627788,"allocatedBytes":1099511635968,"modified":0,"device":1,"inode":1,"children":[]}})" "\n"
    R"({"node":{"id":1,"parent":0,"isDirectory":true,"isSymlink":false,"isContentsUnreadable":false,"isScanIncomplete":false,"name":"a\\b\tc","logicalBytes":1099511627788,"allocatedBytes":1099511635968,"modified":-4.876543210988,"device":1,"inode":2,"children":[]}})" "\n"
    R"({"node":{"id":2,"parent":0,"isDirectory":true,"isSymlink":false,"isContentsUnreadable":false,"isScanIncomplete":false,"name":"📁 résumé","logicalBytes":0,"allocatedBytes":0,"modified":0,"device":1,"inode":3,"children":[]}})" "\n"
    R"({"node":{"id":3,"parent":1,"isDirectory":false,"isSymlink":false,"name":"quote\"d","logicalBytes":12,"allocatedBytes":4096,"modified":1.623456789012,"device":1,"inode":4,"children":[]}})" "\n"
    R"({"node":{"id":4,"parent":2,"isDirectory":false,"isSymlink":false,"name":"ctl\u0001x","logicalBytes":0,"allocatedBytes":0,"modified":2.123456789012,"device":1,"inode":5,"children":[]}})" "\n"
    R"({"node":{"id":5,"parent":1,"isDirectory":false,"isSymlink":false,"name":"late","logicalBytes":1099511627776,"allocatedBytes":1099511631872,"modified":3.123456789012,"device":18446744073709551600,"inode":9007199254740993,"children":[]}})" "\n"
    R"({"node":{"id":6,"parent":2,"isDirectory":false,"isSymlink":true,"name":"to•nowhere","logicalBytes":0,"allocatedBytes":0,"modified":4.123456789012,"device":1,"inode":7,"children":[]}})" "\n"
    R"({"node":{"id":7,"parent":1,"isDirectory":true,"isSymlink":false,"isContentsUnreadable":true,"isScanIncomplete":true,"name":"locked","logicalBytes":0,"allocatedBytes":0,"modified":0,"device":1,"inode":8,"children":[]}})" "\n"
    R"({"allocation":{"nodeID":5,"reportedBytes":1099511627776,"privateBytes":4096,"sharesStorage":true,"linkCount":3}})" "\n"
    R"({"allocation":{"nodeID":3,"reportedBytes":4096,"sharesStorage":false,"linkCount":1}})" "\n";

}  // namespace

TEST(SavedBytes, CompanionsOfAnAwkwardScanKeepTheirExactBytes) {
    const ScanResult scan = awkwardScan();
    // Both routes run before the first comparison; `how` names the route in a failure.
    for (const auto& [how, files] :
         {std::pair{"written alone", writtenAlone(scan)}, std::pair{"saved", savedByTheStore(scan)}}) {
        EXPECT_EQ(files.index, std::string(kAwkwardIndex)) << how;
        EXPECT_EQ(files.tree, std::string(kAwkwardTree)) << how;
        EXPECT_EQ(files.reopened, scanjson::encode(scan)) << how;
    }
}

TEST(SavedBytes, CompanionsOfALargeScanKeepTheirExactBytes) {
    const ScanResult scan = largeScan();
    for (const auto& [how, files] :
         {std::pair{"written alone", writtenAlone(scan)}, std::pair{"saved", savedByTheStore(scan)}}) {
        // The part before the colon is the size in bytes, so a mismatch shows at once whether the
        // length changed or only the content.
        EXPECT_EQ(digestOf(files.index), "5283626:0d49b63418951c13") << how;
        EXPECT_EQ(digestOf(files.tree), "10835972:364a4cbb81a32d81") << how;
        EXPECT_EQ(files.reopened, scanjson::encode(scan)) << how;
    }
}
