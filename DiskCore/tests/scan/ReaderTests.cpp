// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "diskcore/foundation/Error.h"
#include "diskcore/scan/DirectoryReadPool.h"
#include "diskcore/scan/DirectoryReader.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/scan/NameOrder.h"
#include "diskcore/scan/SensitivePaths.h"
#include "support/FakeDirectoryReader.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Checks the steps between a folder on disk and a sorted, filtered listing: reading entries,
// ordering names, matching sensitive names and excluded folders, and spreading reads over a pool
// of workers. The reader is fed both real temporary folders and hand-built kernel records, so its
// parsing meets replies that a disk would rarely give. Sorting is compared with the standard sorts
// as a reference. The pool tests pass in fake readers through a factory, submit a folder, take
// results with next() in whatever order the workers finish, and match parent and child by key or
// path.
std::vector<std::string> names(const std::vector<EntryMetadata>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.emplace_back(e.name);
    return out;
}

// Appends one getdents64 record; `reclen` overrides the record length.
void appendDirent(std::string& buffer, const std::string& name, int reclenOverride = -1) {
    size_t base = offsetof(struct dirent64, d_name);
    // Rounds the record up to a multiple of 8, as the kernel does. With d_name at offset 19,
    // "file" needs 19 + 4 + 1 = 24 bytes and stays at 24, while "entry" needs 25 and takes 32.
    size_t length = (base + name.size() + 1 + 7) & ~size_t{7};
    // The zero fill supplies the NUL after the name and leaves the type field at 0, which is
    // DT_UNKNOWN, so the record itself tells no type.
    std::string record(length, '\0');
    uint16_t reclen = reclenOverride < 0 ? static_cast<uint16_t>(length) : static_cast<uint16_t>(reclenOverride);
    std::memcpy(record.data() + offsetof(struct dirent64, d_reclen), &reclen, sizeof reclen);
    std::memcpy(record.data() + base, name.data(), name.size());
    buffer += record;
}

// Baseline of a complete reply for an ordinary file, from which the tests change single fields.
// Size and blocks disagree: 10 bytes of content, but 8 blocks of 512 bytes, so the allocation must
// come out as 4096.
DirectoryReader::StatxReply regularReply() {
    DirectoryReader::StatxReply r;
    r.hasType = r.hasIno = r.hasMtime = r.hasSize = r.hasBlocks = r.hasNlink = r.knowsMountRoot = true;
    r.mode = S_IFREG | 0644;
    r.inode = 7;
    r.size = 10;
    r.blocks = 8;
    r.nlink = 1;
    r.device = 3;
    return r;
}

}  // namespace

// Reads one folder through two backends and expects them to agree field by field, so a caller can
// switch between them without seeing different results.
TEST(DirectoryReader, BothRoadsReadTheSameEntries) {
    test::TempDir dir;
    dir.write("a.txt", "hello");
    dir.mkdir("sub");
    dir.symlink("a.txt", "link");
    // 0xFF can't occur in valid UTF-8, so this name shows that both backends hand over raw bytes
    // instead of replacing them.
    dir.write("bad\xFFname", "x");
    dir.write("empty", "");
    CancellationToken cancel;
    DirectoryReader bulk(ScanBackend::Bulk, cancel);
    DirectoryReader foundation(ScanBackend::Foundation, cancel);
    DirectoryListing bulkListing = bulk.childEntries(dir.root());
    DirectoryListing foundationListing = foundation.childEntries(dir.root());
    auto& a = bulkListing.entries;
    auto& b = foundationListing.entries;
    // The two listings may arrive in different orders; sorting both lets the loop below pair
    // entries by index.
    nameorder::sortEntries(a);
    nameorder::sortEntries(b);
    ASSERT_EQ(names(a), names(b));
    EXPECT_EQ(names(a), (std::vector<std::string>{"a.txt", "bad\xFFname", "empty", "link", "sub"}));
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].isDirectory, b[i].isDirectory) << a[i].name;
        EXPECT_EQ(a[i].isSymlink, b[i].isSymlink) << a[i].name;
        EXPECT_EQ(a[i].logicalBytes, b[i].logicalBytes) << a[i].name;
        EXPECT_EQ(a[i].allocatedBytes, b[i].allocatedBytes) << a[i].name;
        EXPECT_EQ(a[i].inode, b[i].inode) << a[i].name;
        EXPECT_EQ(a[i].device, b[i].device) << a[i].name;
        EXPECT_EQ(a[i].modified, b[i].modified) << a[i].name;
        EXPECT_EQ(a[i].linkCount, b[i].linkCount) << a[i].name;
    }
    // Indexes follow the sorted names above: 0 is a.txt with the 5 bytes of "hello", 3 is link and
    // 4 is sub.
    EXPECT_EQ(a[0].logicalBytes, 5);
    EXPECT_EQ(a[3].logicalBytes, 0) << "a symbolic link carries no bytes";
    EXPECT_TRUE(a[4].isDirectory);
    EXPECT_FALSE(a[4].isMountPoint);
}

TEST(DirectoryReader, UnreadableDirectoryFailsWithErrno) {
    CancellationToken cancel;
    DirectoryReader reader(ScanBackend::Bulk, cancel);
    try {
        reader.childEntries("/nonexistent-zizarer-folder");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(e.message(), "No such file or directory");
    }
    test::TempDir dir;
    dir.write("file", "x");
    EXPECT_THROW(reader.childEntries(dir.path("file")), EngineError);
}

TEST(DirectoryReader, ParsesDirentRecordsAndRejectsMalformedOnes) {
    CancellationToken cancel;
    DirectoryReader reader(ScanBackend::Bulk, cancel);
    // Stands in for the statx call, so the outcome depends on the buffer alone and no file needs
    // to exist.
    auto stat = [](const char*, DirectoryReader::StatxReply& r) {
        r = regularReply();
        return true;
    };
    std::string buffer;
    // The kernel also lists the folder itself and its parent. Taken as children they would send a
    // walk round in circles, so three records must give one entry.
    appendDirent(buffer, ".");
    appendDirent(buffer, "..");
    appendDirent(buffer, "file");
    DirectoryListing listing;
    reader.parseDirents(buffer.data(), buffer.size(), listing, stat);
    auto& entries = listing.entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "file");
    EXPECT_EQ(entries[0].allocatedBytes, 4096);
    EXPECT_EQ(entries[0].privateBytes, 4096) << "blocks of ordinary file systems are private";

    struct Bad {
        const char* what;
        std::string buffer;
    } bad[] = {{"length below the header", {}}, {"length beyond the buffer", {}}, {"truncated header", {}}};
    // 8 is less than the 19 bytes in front of the name; a parser that accepted it would step into
    // the middle of the record.
    appendDirent(bad[0].buffer, "x", 8);
    // The buffer holds 24 bytes, so a claimed length of 4000 would carry the parser far past its
    // end.
    appendDirent(bad[1].buffer, "x", 4000);
    // Ten bytes end before the length field at offset 16, so the remaining size has to be checked
    // before the length is read.
    bad[2].buffer = std::string(10, '\0');
    for (auto& c : bad) {
        DirectoryListing out;
        try {
            reader.parseDirents(c.buffer.data(), c.buffer.size(), out, stat);
            ADD_FAILURE() << c.what;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.message(), "getdents64 returned a malformed directory record") << c.what;
        }
    }
}

TEST(DirectoryReader, StatReplyRules) {
    CancellationToken cancel;
    DirectoryReader reader(ScanBackend::Bulk, cancel);
    std::string buffer;
    appendDirent(buffer, "entry");
    // The callback gives the same reply whatever the name, and a throw from parseDirents passes
    // through to the caller, which the fallback cases rely on.
    auto parseWith = [&](DirectoryReader::StatxReply reply) {
        DirectoryListing out;
        reader.parseDirents(buffer.data(), buffer.size(), out, [&](const char*, DirectoryReader::StatxReply& r) {
            r = reply;
            return true;
        });
        return out;
    };
    auto noLinks = regularReply();
    noLinks.hasNlink = false;
    EXPECT_EQ(parseWith(noLinks).entries.at(0).linkCount, 2u) << "an unknown link count is taken as shared";

    auto huge = regularReply();
    // UINT64_MAX / 256 is 2^56 - 1. Times 512 that is 2^65 - 512, which would wrap in 64 bits to
    // -512 when read as signed; the result must be held at INT64_MAX instead.
    huge.blocks = UINT64_MAX / 256;
    EXPECT_EQ(parseWith(huge).entries.at(0).allocatedBytes, INT64_MAX);

    auto mount = regularReply();
    mount.mode = S_IFDIR | 0755;
    mount.isMountRoot = true;
    EXPECT_TRUE(parseWith(mount).entries.at(0).isMountPoint);

    // Replies that lack a needed field send the directory to the per-entry
    // road (the parse throws a private fallback signal, not an EngineError).
    auto unknownMount = mount;
    unknownMount.knowsMountRoot = false;
    auto noSize = regularReply();
    noSize.hasSize = false;
    for (const auto& reply : {unknownMount, noSize}) {
        EXPECT_ANY_THROW(parseWith(reply));
        // EXPECT_ANY_THROW doesn't tell which type was thrown, so the parse runs a second time to
        // rule out EngineError. The fallback type can't be named here, which leaves catch (...) to
        // accept it.
        try {
            parseWith(reply);
        } catch (const EngineError&) {
            ADD_FAILURE() << "a missing field must not fail the directory";
        } catch (...) {
        }
    }

    // An entry removed since the listing is left out.
    DirectoryListing out;
    // A false return from the callback means the name is gone; its record is skipped and nothing
    // is thrown.
    reader.parseDirents(buffer.data(), buffer.size(), out, [](const char*, DirectoryReader::StatxReply&) { return false; });
    EXPECT_TRUE(out.empty());
}

TEST(DirectoryReader, AllocationFromSharedExtents) {
    struct Case {
        int64_t allocated;
        std::vector<StorageExtent> extents;
        int64_t privateBytes;
        bool shares;
    } cases[] = {
        {8192, {{4096, false}, {4096, false}}, 8192, false},
        {8192, {{4096, true}, {4096, false}}, 4096, true},
        {4096, {{8192, true}}, 0, true},
        {0, {}, 0, false},
    };
    // In the second row 4096 of 8192 bytes are shared, leaving 4096 private. The third has a
    // shared extent longer than the allocation, 8192 against 4096, and must give 0, not -4096.
    for (const auto& c : cases) {
        auto d = allocationFromExtents(c.allocated, c.extents);
        EXPECT_EQ(d.privateBytes, c.privateBytes);
        EXPECT_EQ(d.maySharesBlocks, c.shares);
        EXPECT_EQ(d.fullCloneID, 0u);
    }
    EXPECT_TRUE(fileSystemCanShareBlocks(0x9123683E));
    EXPECT_FALSE(fileSystemCanShareBlocks(0xEF53));  // ext4
}

TEST(NameOrder, ScalarOrderAfterNfc) {
    std::vector<EntryMetadata> entries(3);
    entries[0].name = "b";
    entries[1].name = "a";
    entries[2].name = "C";
    nameorder::sortEntries(entries);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"C", "a", "b"}));

    // "é" precomposed and decomposed compare equal; the sort is stable.
    std::vector<EntryMetadata> accents(4);
    // The literal is split because a hex escape takes in all hex digits that follow it: \x81 and 1
    // joined would read as \x811.
    accents[0].name = "e\xCC\x81" "1";  // e + combining acute
    accents[1].name = "\xC3\xA9" "0";   // é
    accents[2].name = "f";
    accents[3].name = "z\xFF";  // invalid UTF-8 sorts by its replacement
    nameorder::sortEntries(accents);
    // Both accented keys start with C3 A9, so the digit decides and 0 comes before 1. Compared
    // raw, the decomposed name would begin with "e" and land ahead of "f".
    EXPECT_EQ(names(accents), (std::vector<std::string>{"f", "z\xFF", "\xC3\xA9" "0", "e\xCC\x81" "1"}));
    EXPECT_EQ(nameorder::key("e\xCC\x81"), "\xC3\xA9");
    // Latin text below the combining marks is its own key; invalid bytes are
    // replaced even there.
    EXPECT_EQ(nameorder::key("r\xC3\xA9sum\xC3\xA9 \xC7\x85"), "r\xC3\xA9sum\xC3\xA9 \xC7\x85");
    EXPECT_EQ(nameorder::key("caf\xE9"), "caf\xEF\xBF\xBD");
    EXPECT_EQ(nameorder::key("\xE1\x84\x80\xE1\x85\xA1"), "\xEA\xB0\x80") << "Hangul jamo compose";
}

TEST(NameOrder, AsciiNamesSortByteByByteWhateverTheirLengthAndCount) {
    // Names that share their first eight bytes, end at or around the eighth,
    // hold control and high-ASCII bytes, or repeat (a listing read while the
    // folder changes can name an entry twice); in folders small and large.
    // Each comes out as a stable byte-wise sort would put it.
    const std::vector<std::string> pool{
        "abcdefgh", "abcdefg", "abcdefghi", "abcdefgh0", "abcdefgH", "abcdefgh\x01", "\x7f", "\x01", "~",
        "a", "A", "abcdefghijklmnopq", "abcdefghijklmnopp", "abcdefghijklmnop", "Zz", "z", ".hidden",
        "abcdefgh", "a b", "a-b", "0", "00", "000000000", "00000000", "0000000", "abc\x7f", "abc~"};
    // The sizes lie on both sides of 24 and include 27, the size of the pool, at which each pool
    // entry is used exactly once, the repeated "abcdefgh" included.
    for (size_t count : {size_t{2}, size_t{9}, size_t{24}, size_t{25}, size_t{27}, size_t{300}}) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) {
            // Steps of 7 through 27 pool names visit each of them before one comes round again, as
            // 7 and 27 share no factor. From i = 27 on a number is added: i = 30 appends 30 % 13 =
            // 4.
            texts.push_back(pool[(i * 7 + count) % pool.size()] + (i >= pool.size() ? std::to_string(i % 13) : ""));
        }
        std::vector<EntryMetadata> entries(count);
        for (size_t i = 0; i < count; ++i) {
            entries[i].name = texts[i];
            // The inode keeps the starting position, which tells two equal names apart after
            // sorting.
            entries[i].inode = i;
        }
        std::vector<EntryMetadata> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const EntryMetadata& a, const EntryMetadata& b) { return a.name < b.name; });
        nameorder::sortEntries(entries);
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(entries[i].name, expected[i].name) << count << " at " << i;
            EXPECT_EQ(entries[i].inode, expected[i].inode) << count << " at " << i << ": equal names keep their order";
        }
    }
}

TEST(NameOrder, EveryShapeOfReorderingMovesEachEntryWhole) {
    // Entries are put in place cycle by cycle: one cycle through the whole
    // folder, many of two, cycles beside entries already in place, and
    // none at all.
    struct Case {
        const char* what;
        std::vector<std::string> names;
    };
    std::vector<std::string> rotated, reversed, interleaved, sorted;
    for (int i = 0; i < 60; ++i) {
        char digits[8];
        // Entry i carries the name that belongs at i + 1, and the last carries 000, so the moves
        // form a single cycle of 60. Three padded digits make text order equal to number order.
        std::snprintf(digits, sizeof digits, "%03d", (i + 1) % 60);
        rotated.push_back(digits);
        // Entry i trades places with 59 - i, giving 30 separate swaps.
        std::snprintf(digits, sizeof digits, "%03d", 59 - i);
        reversed.push_back(digits);
        // Even positions hold their own number and stay put. Odd ones go to i * 7 % 60, which is
        // odd as well and differs for each i, so no name repeats: 3 goes to 21, 21 to 27, 27 to 9
        // and 9 back to 3.
        std::snprintf(digits, sizeof digits, "%03d", i % 2 == 0 ? i : (i * 7) % 60 | 1);
        interleaved.push_back(digits);
        std::snprintf(digits, sizeof digits, "%03d", i);
        sorted.push_back(digits);
    }
    const std::vector<Case> cases{{"one cycle of every entry", rotated},
                                  {"pairs swapped", reversed},
                                  {"cycles between entries in place", interleaved},
                                  {"already in order", sorted},
                                  {"two entries swapped", {"b", "a"}}};
    for (const Case& c : cases) {
        std::vector<EntryMetadata> entries(c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            entries[i].name = c.names[i];
            entries[i].inode = i;
            entries[i].allocatedBytes = static_cast<int64_t>(1000 + i);
        }
        nameorder::sortEntries(entries);
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(entries), expected) << c.what;
        for (const auto& e : entries) {
            // Guards the lookup below, where a damaged inode would index past the names.
            ASSERT_LT(e.inode, c.names.size()) << c.what;
            EXPECT_EQ(e.name, c.names[e.inode]) << c.what;
            EXPECT_EQ(e.allocatedBytes, static_cast<int64_t>(1000 + e.inode)) << c.what;
        }
    }
}

TEST(NameOrder, SortingAgainReusesNothingOfTheLastListing) {
    // A folder large enough to drop the scratch, then smaller ones in turn:
    // each comes out in order, in its own storage, with its own entries.
    for (size_t count : {size_t{5000}, size_t{3}, size_t{1}, size_t{40}, size_t{0}, size_t{7}}) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) {
            // The count at the end makes the names of different rounds differ, so anything left
            // from the last round would be noticed. Numbers run downward, but that isn't exact
            // reverse text order: "n10-40" sorts before "n9-40".
            texts.push_back("n" + std::to_string(count - i) + "-" + std::to_string(count));
        }
        std::vector<EntryMetadata> entries(count);
        for (size_t i = 0; i < count; ++i) {
            entries[i].name = texts[i];
            entries[i].inode = i;
        }
        const EntryMetadata* storage = entries.data();
        nameorder::sortEntries(entries);
        // The sorted entries must sit in the vector's own buffer; swapping in a scratch buffer
        // would change this pointer.
        EXPECT_EQ(entries.data(), storage) << count;
        std::vector<std::string> expected(texts);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(entries), expected) << count;
        for (const auto& e : entries) {
            EXPECT_EQ(e.name, texts[e.inode]) << "an entry moves whole";
        }
    }
}

TEST(SensitivePaths, NamesAndPaths) {
    struct Case {
        const char* name;
        bool sensitive;
    } cases[] = {
        {".env", true},         {".envrc", true},         {"env", false},          {".ssh", true},
        {".aws", true},         {".kube", true},          {".gnupg", true},        {".SSH", true},
        {"credentials.json", true}, {"Credentials.JSON", true}, {"credential", true}, {"secret.txt", true},
        {"secrets", true},      {"my-credentials", false}, {"secretary", false},   {"credentials-x", false},
        {"Documents", false},   {"", false},
        // ASCII names are compared in place, ignoring case.
        {".ENVRC", true},       {".Env.local", true},     {".KUBE", true},         {".GnuPG", true},
        {"SECRETS", true},      {"Secret.", true},        {"CREDENTIALS.bak", true}, {".kubex", false},
        {".ss", false},         {".aws2", false},         {"secret-x", false},     {"s", false},
        {".", false},           {"Credential.s", true},   {"sECRETs.d", true},     {"credentialss", false},
        // Lower-casing covers every letter, not only ASCII ones: the Kelvin
        // sign lower-cases to "k"; a dotted capital I becomes "i" plus a mark.
        {".\xE2\x84\xAA" "ube", true}, {".\xE2\x84\xAA" "UBE", true}, {"credent\xC4\xB0" "al", false},
        {"secret.\xC3\xA9t\xC3\xA9", true}, {"s\xC3\xA9" "cret", false}, {"\xC5\xBF" "ecret", false},
    };
    // The table shows where a match ends: "credentials" and "secret" count alone or when a dot
    // follows, while "secretary" and "secret-x" don't. The last name starts with a long s, which
    // is already lower case and therefore doesn't turn into "s".
    for (const auto& c : cases) {
        EXPECT_EQ(sensitive::isSensitiveComponent(c.name), c.sensitive) << c.name;
    }
    // One sensitive component in the middle is enough, so what lies below such a folder counts as
    // well.
    EXPECT_TRUE(sensitive::isSensitivePath("/home/a/.ssh/keys"));
    EXPECT_FALSE(sensitive::isSensitivePath("/home/a/Documents"));
    test::TempDir dir;
    dir.mkdir(".aws");
    dir.symlink(".aws", "plain");
    EXPECT_TRUE(sensitive::isSensitivePath(dir.path("plain"))) << "the resolved form counts too";
}

// Two questions are tested: contains() asks whether a path lies in an excluded folder, while
// blocksCleanup() also says yes for the folders above one.
TEST(FolderExclusions, ContainsMatchesWholeComponentsAndFolds) {
    FolderExclusions none({}, true);
    EXPECT_FALSE(none.contains("/"));
    EXPECT_FALSE(none.blocksCleanup("/"));

    // The relative path is dropped, the trailing slash is trimmed, and the duplicate this creates
    // is merged, leaving one path out of three.
    FolderExclusions dedupe({"Documents", "/Users/a/x/", "/Users/a/x"}, false);
    EXPECT_EQ(dedupe.paths(), (std::vector<std::string>{"/Users/a/x"}));

    // The /System/Volumes/Data prefix is ignored when matching: this exclusion catches the clip
    // both with and without it.
    FolderExclusions movies({"/System/Volumes/Data/Users/a/Movies"}, false);
    struct Case {
        const char* path;
        bool contained;
    } cases[] = {
        {"/Users/a/Movies/clip.mov", true},
        {"/System/Volumes/Data/Users/a/Movies/clip.mov", true},
        {"/Users/a/Movies", true},
        {"/Users/a/Movies2", false},
        {"/Users/a", false},
        {"Users/a/Movies", false},
    };
    // "Movies2" begins with the excluded text but is another component, so a plain prefix test
    // would match it by mistake. The parent isn't contained, nor is a path without a leading
    // slash.
    for (const auto& c : cases) {
        EXPECT_EQ(movies.contains(c.path), c.contained) << c.path;
    }
    EXPECT_TRUE(movies.blocksCleanup("/Users/a")) << "removing the parent would take the excluded folder";
    EXPECT_TRUE(movies.blocksCleanup("/"));
    EXPECT_FALSE(movies.blocksCleanup("/Users/b"));

    for (const char* everything : {"/", "/System/Volumes/Data"}) {
        FolderExclusions all({everything}, false);
        EXPECT_TRUE(all.contains("/anything/at/all")) << everything;
        EXPECT_TRUE(all.blocksCleanup("/x")) << everything;
    }
}

TEST(FolderExclusions, SymbolicLinkForms) {
    test::TempDir dir;
    dir.mkdir("real/inner");
    dir.symlink("real", "alias");
    dir.symlink("real/inner", "pointer");
    // Excluded through an alias: with resolution, the real folder matches too.
    FolderExclusions resolved({dir.path("alias")}, true);
    EXPECT_TRUE(resolved.contains(dir.path("real/inner")));
    FolderExclusions written({dir.path("alias")}, false);
    // Without resolution just the path as written counts, so the same folder is excluded through
    // the alias but not under its real name.
    EXPECT_FALSE(written.contains(dir.path("real/inner")));
    EXPECT_TRUE(written.contains(dir.path("alias/inner")));

    FolderExclusions real({dir.path("real")}, true);
    // The two calls treat the path they are asked about differently: blocksCleanup() follows the
    // link to real/inner, while contains() takes it as written.
    EXPECT_TRUE(real.blocksCleanup(dir.path("pointer"))) << "a link into an excluded folder";
    EXPECT_FALSE(real.contains(dir.path("pointer")));
}

TEST(DirectoryReadPool, DeliversHeavyResultsAndStopsUnderBackPressure) {
    auto fake = std::make_shared<test::FakeDirectories>();
    std::vector<EntryMetadata> many;
    for (int i = 0; i < 100000; ++i) {
        many.push_back(test::FakeDirectories::file("f" + std::to_string(i), 1, 1, static_cast<uint64_t>(i + 1)));
    }
    fake->entries("/heavy", many);
    CancellationToken cancel;
    // Turns down whatever subfolder it is asked about, so the pool reads nothing beyond what is
    // submitted.
    auto never = [](std::string_view, const EntryMetadata&) { return false; };
    {
        DirectoryReadPool pool(1, ScanBackend::Parallel, cancel, fake->factory(), never);
        uint64_t key = pool.submit("/heavy");
        CompletedDirectory done = pool.next();
        EXPECT_EQ(done.key, key);
        EXPECT_FALSE(done.error);
        EXPECT_EQ(done.listing.size(), 100000u);
        EXPECT_EQ(done.listing.entries.front().name, "f0");
    }
    {
        // Nobody consumes: workers block on back-pressure; stop() must wake
        // them and return.
        DirectoryReadPool pool(2, ScanBackend::Parallel, cancel, fake->factory(), never);
        for (int i = 0; i < 40; ++i) pool.submit("/heavy");
        pool.stop();
        pool.stop();
    }
    // One reader for the first pool and two for the second: readers are made per worker and kept
    // across folders, not made anew for each of the 41 submissions.
    EXPECT_EQ(fake->readersMade(), 3);
}

// A worker that lists a folder queues the accepted subfolders itself; the consumer submits just
// the root and learns the children's keys from the parent's result.
TEST(DirectoryReadPool, QueuesAcceptedSubdirectoriesAtOnce) {
    auto fake = std::make_shared<test::FakeDirectories>();
    fake->entries("/r", {test::FakeDirectories::folder("a", 1, 2), test::FakeDirectories::folder("skip", 1, 3),
                         test::FakeDirectories::file("f", 1, 1, 4)});
    fake->entries("/r/a", {});
    CancellationToken cancel;
    // The predicate would accept /r/f too, yet a single child is expected below: being a folder is
    // a condition of its own.
    DirectoryReadPool pool(2, ScanBackend::Parallel, cancel, fake->factory(),
                           [](std::string_view path, const EntryMetadata&) { return path != "/r/skip"; });
    uint64_t rootKey = pool.submit("/r");
    CompletedDirectory one = pool.next();
    CompletedDirectory two = pool.next();
    // The subdirectory may finish first: it is queued before its parent is handed over.
    CompletedDirectory& parent = one.key == rootKey ? one : two;
    CompletedDirectory& child = one.key == rootKey ? two : one;
    EXPECT_EQ(parent.path, "/r");
    ASSERT_EQ(parent.children.size(), 1u);
    // Each child pairs its index in the parent's listing with the key of its own result; "a" is
    // entry 0.
    EXPECT_EQ(parent.children[0].first, 0u);
    EXPECT_EQ(child.path, "/r/a");
    EXPECT_EQ(child.key, parent.children[0].second);
}

namespace {

// Lists /r as four folders a to d and holds /r/a until the gate opens (or
// ten seconds have passed).
class HeldFolderReader : public DirectoryReading {
public:
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    explicit HeldFolderReader(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}

    DirectoryListing childEntries(const std::string& path) override {
        DirectoryListing listing;
        if (path == "/r") {
            uint64_t inode = 2;
            for (const char* name : {"a", "b", "c", "d"}) {
                listing.add(test::FakeDirectories::folder(name, 1, inode++));
            }
        } else if (path == "/r/a") {
            std::unique_lock lock(m_gate->lock);
            // The predicate covers spurious wake-ups and a gate opened before the wait began. The
            // time limit keeps a failing test from hanging: the reader then goes on and returns an
            // empty listing.
            m_gate->opened.wait_for(lock, std::chrono::seconds(10), [this] { return m_gate->open; });
        }
        return listing;
    }

private:
    std::shared_ptr<Gate> m_gate;
};

}  // namespace

TEST(DirectoryReadPool, AReaderHeldInOneFolderLeavesItsQueuedSiblingsToTheOthers) {
    auto gate = std::make_shared<HeldFolderReader::Gate>();
    auto factory = [gate](ScanBackend, const CancellationToken&) -> std::unique_ptr<DirectoryReading> {
        return std::make_unique<HeldFolderReader>(gate);
    };
    auto always = [](std::string_view, const EntryMetadata&) { return true; };
    DirectoryReadPool pool(2, ScanBackend::Parallel, CancellationToken(), factory, always);
    pool.submit("/r");
    // The reader of /r queues its four folders and takes /r/a itself; the
    // other reader must take b, c and d from its queue while it is held.
    std::set<std::string> first;
    // These three results must come while the gate is still shut. They go into a set because their
    // order isn't fixed.
    for (int i = 0; i < 3; ++i) {
        first.insert(pool.next().path);
    }
    EXPECT_EQ(first, (std::set<std::string>{"/r/b", "/r/c", "/r/d"}));
    {
        std::lock_guard lock(gate->lock);
        // Changed under the lock so that a reader can't miss it between testing the predicate and
        // going to sleep.
        gate->open = true;
    }
    gate->opened.notify_all();
    // The result of /r is expected only now, together with /r/a, although it was listed first: a
    // consumer can't count on parents arriving before children.
    std::set<std::string> last{pool.next().path, pool.next().path};
    EXPECT_EQ(last, (std::set<std::string>{"/r", "/r/a"}));
}

namespace {

// Lists /r as `folders` folders, each with three files; every listing is
// filled into storage handed back through reuse() when there is some.
class RecyclingReader : public DirectoryReading {
public:
    RecyclingReader(int folders, std::shared_ptr<std::atomic<int>> reused)
        : m_folders(folders), m_reused(std::move(reused)) {}

    DirectoryListing childEntries(const std::string& path) override {
        DirectoryListing listing;
        // Prefers storage handed back earlier and checks that it comes back emptied, since add()
        // would otherwise append to old entries.
        if (!m_spares.empty()) {
            listing = std::move(m_spares.back());
            m_spares.pop_back();
            EXPECT_TRUE(listing.empty());
            ++*m_reused;
        }
        uint64_t inode = 2;
        if (path == "/r") {
            for (int i = 0; i < m_folders; ++i) {
                listing.add(test::FakeDirectories::folder("d" + std::to_string(i), 1, inode++));
            }
        } else {
            // File names are built from the folder's own name, /r/d12 giving d12-x, d12-y and
            // d12-z, so a listing mixed up with another can be recognised.
            std::string base = path.substr(path.rfind('/') + 1);
            for (const char* suffix : {"-x", "-y", "-z"}) {
                listing.add(test::FakeDirectories::file(base + suffix, 1, 1, inode++));
            }
        }
        return listing;
    }
    // Nothing locks the spares, so calls to reuse() and childEntries() on one reader must not
    // overlap.
    void reuse(DirectoryListing&& spare) override { m_spares.push_back(std::move(spare)); }

private:
    int m_folders;
    std::shared_ptr<std::atomic<int>> m_reused;
    std::vector<DirectoryListing> m_spares;
};

}  // namespace

TEST(DirectoryReadPool, RecycledDirectoriesAreFilledAgainWithoutTouchingUnconsumedOnes) {
    static constexpr int kFolders = 3000;  // several times what back-pressure lets wait
    for (int workers : {1, 3}) {
        auto reused = std::make_shared<std::atomic<int>>(0);
        auto factory = [reused](ScanBackend, const CancellationToken&) -> std::unique_ptr<DirectoryReading> {
            return std::make_unique<RecyclingReader>(kFolders, reused);
        };
        auto always = [](std::string_view, const EntryMetadata& e) { return e.isDirectory; };
        DirectoryReadPool pool(workers, ScanBackend::Parallel, CancellationToken(), factory, always);
        pool.submit("/r");
        std::set<std::string> seen;
        // Hold some directories back for a while: their names must survive
        // the recycling of the others.
        std::vector<CompletedDirectory> held;
        // Works out the expected names from the path alone, so it can be run again on a held
        // result at a later time.
        auto check = [](const CompletedDirectory& done) {
            if (done.path == "/r") {
                EXPECT_EQ(done.listing.size(), static_cast<size_t>(kFolders));
                return;
            }
            std::string base = done.path.substr(done.path.rfind('/') + 1);
            EXPECT_EQ(names(done.listing.entries),
                      (std::vector<std::string>{base + "-x", base + "-y", base + "-z"}));
        };
        // A folder read by another reader can come before its parent, so the
        // walk ends when every folder came, not when the announced ones did.
        for (int taken = 0; taken < kFolders + 1; ++taken) {
            CompletedDirectory done = pool.next();
            EXPECT_TRUE(seen.insert(done.path).second) << done.path;
            check(done);
            // Results are kept at each seventh arrival until 20 are held, which is at the 140th.
            // The others go back at once, so their storage can be refilled while the held ones are
            // still in use.
            if (held.size() < 20 && seen.size() % 7 == 0) {
                held.push_back(std::move(done));
            } else {
                pool.recycle(std::move(done));
            }
        }
        // This second check is the one that matters for recycling: storage shared by mistake with
        // a recycled listing could have been overwritten by now.
        for (const auto& done : held) {
            check(done);
        }
        pool.stop();
        EXPECT_EQ(seen.size(), static_cast<size_t>(kFolders + 1)) << workers;
        // Without this the test could pass with recycling never used.
        EXPECT_GT(reused->load(), 0) << workers;
    }
}
