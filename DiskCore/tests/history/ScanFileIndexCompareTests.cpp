// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/SnapshotArchive.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Exercises the comparison of two per-file indexes that lie on disk beside their saved records. A
// test describes each scan as a list of file specs; savedWith turns it into a scan, writes the
// index into a temporary folder and returns the record, and compare then finds both indexes
// through the record ids and that folder. The resulting diffs are flattened to paths or short
// strings for checking. Faulty indexes are written by hand at the same location, and later tests
// also hold a fresh compare against a filtered reading-order diff.
struct FileSpec {
    std::string path;  // "a/b" creates folder a
    // The allocated size is derived as twice this value, so logical and allocated deltas differ
    // and cannot be mixed up unnoticed.
    int64_t bytes;
    // Both scans share this default, so a file counts as unchanged unless a test alters its date,
    // size or link flag.
    double modified = 1.0;
    bool symlink = false;
};

// A saved record with an index of exactly `files` under `root`.
SavedScanSnapshot savedWith(const std::string& dir, const std::vector<FileSpec>& files,
                            Date started = exactDate(5.0), std::string root = "/r",
                            bool partial = false) {
    ScanBuilder b(root, started);
    // The empty key is seeded with the root node, so files without a slash need no special case
    // when their parent is looked up.
    std::map<std::string, int64_t> folders{{"", ScanBuilder::kRoot}};
    for (const FileSpec& f : files) {
        size_t slash = f.path.rfind('/');
        std::string folder = slash == std::string::npos ? "" : f.path.substr(0, slash);
        // Each folder is created once and placed directly under the root with its whole path as
        // its name, so specs should stay one folder deep, as in "d/y".
        if (!folders.count(folder)) {
            folders[folder] = b.addDirectory(ScanBuilder::kRoot, folder);
        }
        // For "d/y" the slash is at 1 and the name starts at 2; without a slash the whole path is
        // the name.
        const std::string name = f.path.substr(slash == std::string::npos ? 0 : slash + 1);
        // A link is added without a size, so the bytes of its spec are ignored.
        if (f.symlink) {
            b.addSymlink(folders[folder], name, Date{f.modified});
        } else {
            b.addFile(folders[folder], name, f.bytes, f.bytes * 2, Date{f.modified});
        }
    }
    ScanResult scan = b.finish();
    // Must be set before the index is written, because the header's partial flag is taken from
    // this scan.
    scan.skipped = partial ? 1 : 0;
    // The record keeps the compacted scan, while the index below is written from the full one.
    // Both are tied together by the record's id.
    SavedScanSnapshot record(Uuid::random(), Date::now(), SnapshotArchive::compact(scan));
    // The braces make the shift 64 bits wide; shifting a plain int by 40 would be undefined.
    ScanFileIndex::write(scan, record.id, dir, int64_t{1} << 40);
    record.fileIndexVersion = 1;
    return record;
}

std::vector<std::string> pathsOf(const ScanFileDiff& diff) {
    std::vector<std::string> out;
    for (const auto& c : diff.changes)
        out.push_back(c.path);
    return out;
}

}  // namespace

// Both sides carry the same id, so one index file is read twice, as the earlier and as the later
// one.
TEST(ScanFileIndexCompare, ASavedScanComparedWithItselfHasNoChanges) {
    TempDir dir;
    SavedScanSnapshot a = savedWith(dir.root(), {{"x", 10}, {"d/y", 20}});
    ScanFileDiff diff = ScanFileIndex::compare(a, a, dir.root(), "", 100);
    EXPECT_TRUE(diff.changes.empty());
    EXPECT_EQ(diff.changeCount, 0);
    EXPECT_FALSE(diff.truncated);
    EXPECT_EQ(diff.logicalDelta, 0);
    EXPECT_EQ(diff.allocatedDelta, 0);
    EXPECT_FALSE(diff.partialCoverage);
}

TEST(ScanFileIndexCompare, AddedRemovedAndModifiedFilesSortByMagnitudeThenPath) {
    TempDir dir;
    SavedScanSnapshot before = savedWith(
        dir.root(),
        {{"same", 5}, {"gone", 100}, {"grow", 10}, {"touched", 7, 1.0}, {"empty-gone", 0}});
    SavedScanSnapshot after = savedWith(
        dir.root(), {{"same", 5}, {"new", 100}, {"grow", 60}, {"touched", 7, 2.0}, {"fresh", 0}});
    ScanFileDiff diff = ScanFileIndex::compare(before, after, dir.root(), "", 100);
    // Order follows the absolute logical delta, largest first: 100, 100, 50, then three zeros.
    // Ties fall back to the path, which puts "gone" before "new" although one is a loss and the
    // other a gain. An empty file that appears or vanishes is still a change.
    EXPECT_EQ(pathsOf(diff),
              (std::vector<std::string>{"gone", "new", "grow", "empty-gone", "fresh", "touched"}));
    EXPECT_EQ(diff.changeCount, 6);
    EXPECT_FALSE(diff.truncated);
    const ScanFileChange& gone = diff.changes[0];
    EXPECT_EQ(gone.kind, ScanFileChange::Kind::removed);
    EXPECT_EQ(gone.logicalDelta(), -100);
    EXPECT_FALSE(gone.after.has_value());
    EXPECT_EQ(diff.changes[1].kind, ScanFileChange::Kind::added);
    EXPECT_EQ(diff.changes[1].logicalDelta(), 100);
    EXPECT_EQ(diff.changes[2].kind, ScanFileChange::Kind::modified);
    EXPECT_EQ(diff.changes[2].allocatedDelta(), 100);
    const ScanFileChange& touched = diff.changes[5];
    EXPECT_EQ(touched.kind, ScanFileChange::Kind::modified) << "a new date alone is a change";
    EXPECT_EQ(touched.logicalDelta(), 0);
    // The totals are signed sums: -100 + 100 + 50 = 50 logical, and -200 + 200 + 100 = 100
    // allocated.
    EXPECT_EQ(diff.logicalDelta, 50);
    EXPECT_EQ(diff.allocatedDelta, 100);
    EXPECT_EQ(ScanFileChange::text(ScanFileChange::Kind::modified), "modified");
}

TEST(ScanFileIndexCompare, LimitKeepsTheFirstMatchesMetAndCountsTheRest) {
    TempDir dir;
    SavedScanSnapshot before = savedWith(dir.root(), {});
    SavedScanSnapshot after = savedWith(dir.root(), {{"A", 10}, {"B", 500}, {"C", 20}});
    ScanFileDiff two = ScanFileIndex::compare(before, after, dir.root(), "", 2);
    // A and B are met first and fill the limit, and sorting happens among those two. C is left out
    // although its 20 bytes outweigh A's 10.
    EXPECT_EQ(pathsOf(two), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(two.changeCount, 3);
    EXPECT_TRUE(two.truncated);
    // Zero and negative limits both mean an empty list, while the count and the total of 10 + 500
    // + 20 = 530 still cover every change.
    for (int64_t limit : {0, -1}) {
        ScanFileDiff none = ScanFileIndex::compare(before, after, dir.root(), "", limit);
        EXPECT_TRUE(none.changes.empty());
        EXPECT_EQ(none.changeCount, 3);
        EXPECT_TRUE(none.truncated);
        EXPECT_EQ(none.logicalDelta, 530);
    }
}

TEST(ScanFileIndexCompare, SearchFiltersTheListButNotTheTotals) {
    TempDir dir;
    SavedScanSnapshot before = savedWith(dir.root(), {{"Photos/IMG.jpg", 100}});
    SavedScanSnapshot after =
        savedWith(dir.root(), {{"Photos/Caf\xC3\xA9.jpg", 50}, {"notes.txt", 200}});
    ScanFileDiff photos = ScanFileIndex::compare(before, after, dir.root(), "photos/", 100);
    // The folder part of a path is searched too: the removed IMG.jpg and the added photo both
    // match.
    EXPECT_EQ(photos.changeCount, 2) << "case-insensitive";
    // The total includes notes.txt, which the search leaves out: -100 + 50 + 200 = 150.
    EXPECT_EQ(photos.logicalDelta, 150);
    // The search text spells the letter as E plus a combining acute accent, while the stored path
    // uses the single precomposed character, so matching needs both normalization and case
    // folding.
    ScanFileDiff accent = ScanFileIndex::compare(before, after, dir.root(), "CAFE\xCC\x81", 100);
    EXPECT_EQ(pathsOf(accent), (std::vector<std::string>{"Photos/Caf\xC3\xA9.jpg"}))
        << "canonically equivalent";
    ScanFileDiff plain = ScanFileIndex::compare(before, after, dir.root(), "cafe.", 100);
    EXPECT_EQ(plain.changeCount, 0) << "diacritics count";
    ScanFileDiff nothing = ScanFileIndex::compare(before, after, dir.root(), "zzz", 100);
    EXPECT_EQ(nothing.changeCount, 0);
    EXPECT_TRUE(nothing.changes.empty());
    EXPECT_EQ(nothing.logicalDelta, 150);
}

TEST(ScanFileIndexCompare, EqualMagnitudesComeInPathOrderAndTwoSpellingsAreTwoPaths) {
    TempDir dir;
    // The same visible name in two encodings: one precomposed character against a plain e followed
    // by a combining accent.
    const std::string nfc = "d/caf\xC3\xA9", nfd = "d/cafe\xCC\x81";
    SavedScanSnapshot before = savedWith(dir.root(), {{"b-shrinks", 100}, {nfc, 3}, {"d/same", 1}});
    SavedScanSnapshot after = savedWith(dir.root(), {{"a-grows", 100}, {nfd, 3}, {"d/same", 1}});
    ScanFileDiff diff = ScanFileIndex::compare(before, after, dir.root(), "", 100);
    // At the fifth character of the name the decomposed form has the byte 0x65 and the composed
    // form 0xC3, so the decomposed spelling sorts first. Normalization serves ordering and
    // searching; identity goes by the exact bytes, which is why this is an addition and a removal.
    ASSERT_EQ(pathsOf(diff), (std::vector<std::string>{"a-grows", "b-shrinks", nfd, nfc}))
        << "equal NFC forms in the order of their bytes";
    EXPECT_EQ(diff.changes[2].kind, ScanFileChange::Kind::added);
    EXPECT_EQ(diff.changes[3].kind, ScanFileChange::Kind::removed);

    // Both spellings in one folder of one scan are two files, not a duplicate.
    SavedScanSnapshot both = savedWith(dir.root(), {{nfc, 3}, {nfd, 4}});
    SavedScanSnapshot one = savedWith(dir.root(), {{nfc, 3}});
    EXPECT_EQ(ScanFileIndex::compare(both, both, dir.root(), "", 10).changeCount, 0);
    ScanFileDiff gone = ScanFileIndex::compare(both, one, dir.root(), "", 10);
    ASSERT_EQ(pathsOf(gone), (std::vector<std::string>{nfd}));
    EXPECT_EQ(gone.changes[0].kind, ScanFileChange::Kind::removed);
}

TEST(ScanFileIndexCompare, RefusesOtherRootsMismatchedIndexesAndDuplicates) {
    TempDir dir;
    SavedScanSnapshot a = savedWith(dir.root(), {{"x", 1}});
    SavedScanSnapshot elsewhere = savedWith(dir.root(), {{"x", 1}}, exactDate(5.0), "/other");
    // This record has another root and also a fresh id with no index behind it. The roots error
    // must win, so roots are checked before an absent index is reported.
    SavedScanSnapshot noIndex(Uuid::random(), Date::now(), elsewhere.scan);
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, noIndex, dir.root(), "", 10); }).message(),
              ScanFileIndex::kDifferentRoots);
    // Same scan and root as the first record, but no index was ever written under this new id.
    SavedScanSnapshot missing(Uuid::random(), Date::now(), a.scan);
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, missing, dir.root(), "", 10); }).message(),
              ScanFileIndex::kUnavailable);

    SavedScanSnapshot restarted = savedWith(dir.root(), {{"x", 1}}, exactDate(6.0));
    // The copy keeps its id and so still finds the index written for a start of 6.0, while the
    // record now claims 5.0. Agreement between the two records is not enough; the index header has
    // to match its own record.
    SavedScanSnapshot claimed = restarted;
    claimed.scan.started = a.scan.started;
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, claimed, dir.root(), "", 10); }).message(),
              ScanFileIndex::kMismatch);

    Uuid twiceId = Uuid::random();
    std::string line =
        R"({"path":"x","logicalBytes":1,"allocatedBytes":1,"modified":1,"isSymlink":false})"
        "\n";
    SavedScanSnapshot twice(twiceId, Date::now(), a.scan);
    // Written where compare looks for this id. The entry count of 2 agrees with the two identical
    // lines, so the count gives no reason to refuse the file.
    writeFile(ScanFileIndex::url(twiceId, dir.root()),
              R"({"version":1,"root":"/r","started":0,"partial":false,"entryCount":2})"
              "\n" +
                  line + line);
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(twice, a, dir.root(), "", 10); }).message(),
              ScanFileIndex::kDuplicatePath);
    // The repeat must be caught on the later side as well as on the earlier one.
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, twice, dir.root(), "", 10); }).message(),
              ScanFileIndex::kDuplicatePath);
}

TEST(ScanFileIndexCompare, PartialCoverageComesFromEitherHeader) {
    TempDir dir;
    SavedScanSnapshot incomplete = savedWith(dir.root(), {{"x", 1}}, exactDate(5.0), "/r", true);
    SavedScanSnapshot complete = savedWith(dir.root(), {{"x", 1}});
    // One incomplete scan is enough to mark the diff; here it is the earlier one.
    EXPECT_TRUE(ScanFileIndex::compare(incomplete, complete, dir.root(), "", 10).partialCoverage);
    EXPECT_FALSE(ScanFileIndex::compare(complete, complete, dir.root(), "", 10).partialCoverage);
}

TEST(ScanFileIndexCompare, ReplacedNamesThatCollideDoNotBreakTheComparison) {
    TempDir dir;
    // Two raw names that were not UTF-8 share one stored path.
    SavedScanSnapshot a = savedWith(dir.root(), {{"caf\xE9", 1}, {"caf\xE8", 2}});
    ScanFileDiff diff = ScanFileIndex::compare(a, a, dir.root(), "", 10);
    EXPECT_EQ(diff.changeCount, 0);
}

TEST(ScanFileIndexCompare, CancelledAfterTheLastReadStopsBeforeListingTheRemovedPaths) {
    // Cancelled as the later index ends, the reader has no chunk left to
    // check before; the pass over the earlier index's 5,000 paths (none of
    // them in the later one) is where the comparison must stop.
    TempDir dir;
    std::vector<FileSpec> files;
    for (int i = 0; i < 5000; ++i) {
        files.push_back({"gone-" + std::to_string(i), 1});
    }
    SavedScanSnapshot before = savedWith(dir.root(), files);
    SavedScanSnapshot after = savedWith(dir.root(), {{"new", 1}});

    // Passes reads through to the system and cancels when a read returns 0 for the second time. It
    // relies on each index being read until such an empty read, so the second one marks the end of
    // the later index.
    class CancelAtSecondEnd : public ForwardingFileLayer {
    public:
        // The token is held by value, yet cancelling it must be seen by the caller's token, so
        // copies share one state.
        explicit CancelAtSecondEnd(CancellationToken token) : m_token(std::move(token)) {}
        ssize_t read(int fd, void* buffer, size_t size) override {
            const ssize_t got = system().read(fd, buffer, size);
            // The end counter advances only when the read returned 0, because the left operand is
            // tested first.
            if (got == 0 && ++m_ends == 2) {
                m_token.cancel();
            }
            return got;
        }

    private:
        CancellationToken m_token;
        int m_ends = 0;
    };
    CancellationToken cancel;
    CancelAtSecondEnd layer(cancel);
    EXPECT_THROW(ScanFileIndex::compare(before, after, dir.root(), "", 10, cancel, layer),
                 CancelledError);
    // Tells a stop at the intended point from a CancelledError raised for another reason: the
    // token is cancelled solely by the second end of file.
    EXPECT_TRUE(cancel.isCancelled()) << "both indexes were read to their ends";

    // Control run: this layer cancels a private token that compare never sees, so the work
    // completes with 5,000 removals and one addition. The limit of 10 shortens the list, not the
    // count.
    CancellationToken never;
    CancelAtSecondEnd whole(CancellationToken{});
    EXPECT_EQ(ScanFileIndex::compare(before, after, dir.root(), "", 10, never, whole).changeCount,
              5001);
}

namespace {

// "kind path delta" for each change, in the diff's order.
std::vector<std::string> summary(const ScanFileDiff& diff) {
    std::vector<std::string> out;
    for (const auto& c : diff.changes) {
        out.push_back(std::string(ScanFileChange::text(c.kind)) + " " + c.path + " " +
                      std::to_string(c.logicalDelta()));
    }
    return out;
}

// Compares what the summaries show, order included, plus the counts, flags and totals. Allocated
// sizes and dates of single changes are not looked at.
bool sameDiff(const ScanFileDiff& a, const ScanFileDiff& b) {
    return summary(a) == summary(b) && a.changeCount == b.changeCount &&
           a.truncated == b.truncated && a.logicalDelta == b.logicalDelta &&
           a.allocatedDelta == b.allocatedDelta && a.partialCoverage == b.partialCoverage;
}

// A fresh compare, and the reading-order comparison filtered the same way.
ScanFileDiff comparedBothWays(const SavedScanSnapshot& before, const SavedScanSnapshot& after,
                              const std::string& dir, std::string_view search = "",
                              int64_t limit = 1000) {
    ScanFileDiff fresh = ScanFileIndex::compare(before, after, dir, search, limit);
    // The reading-order comparison takes neither search nor limit; filter applies both afterwards
    // and has to arrive at the same list, order and totals.
    ScanFileDiff filtered = ScanFileIndex::filter(
        ScanFileIndex::compareInReadingOrder(before, after, dir), search, limit);
    // A failed expectation does not end the helper, so callers still receive the fresh diff and
    // can add their own checks.
    EXPECT_TRUE(sameDiff(fresh, filtered)) << "filter differs from a fresh compare";
    return fresh;
}

}  // namespace

TEST(ScanFileIndexCompare, EveryKindOfChangeIsFoundWhateverOrderTheLaterIndexLists) {
    // The later index is read in its own order and also reversed, so that
    // each path is met where the earlier index has it and where it has not.
    struct Case {
        const char* name;
        std::vector<FileSpec> before, after;
        std::vector<std::string> expected;  // "kind path delta", sorted as listed
    };
    // There is no notion of a rename or move: each shows up as a removal and an addition of equal
    // size, ordered by path. In the last case the magnitudes run 36, 18, 7, 5, 5, 3.
    const std::vector<Case> cases = {
        {"added", {{"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 2}, {"c", 3}}, {"added c 3"}},
        {"removed", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"c", 3}}, {"removed b -2"}},
        {"grown and shrunk",
         {{"a", 10}, {"d/b", 10}, {"c", 10}},
         {{"a", 15}, {"d/b", 3}, {"c", 10}},
         {"modified d/b -7", "modified a 5"}},
        {"renamed", {{"a", 4}, {"old", 9}}, {{"a", 4}, {"new", 9}}, {"added new 9", "removed old -9"}},
        {"moved to another folder",
         {{"x/f", 6}, {"y/g", 1}},
         {{"y/g", 1}, {"z/f", 6}},
         {"removed x/f -6", "added z/f 6"}},
        {"file became a link", {{"a", 0}, {"l", 0}}, {{"a", 0}, {"l", 0, 1.0, true}}, {"modified l 0"}},
        {"date only", {{"a", 5, 1.0}, {"b", 5}}, {{"a", 5, 2.0}, {"b", 5}}, {"modified a 0"}},
        {"name that was not UTF-8",
         {{"caf\xE9", 3}, {"k", 1}},
         {{"caf\xE9", 8}, {"k", 1}},
         {"modified caf\xEF\xBF\xBD 5"}},
        {"everything at once",
         {{"keep", 1}, {"grow", 2}, {"gone", 3}, {"d/shrink", 40}, {"d/move", 5}},
         {{"new", 7}, {"d/shrink", 4}, {"keep", 1}, {"e/move", 5}, {"grow", 20}},
         {"modified d/shrink -36", "modified grow 18", "added new 7", "removed d/move -5",
          "added e/move 5", "removed gone -3"}},
    };
    for (const Case& c : cases) {
        for (bool reversed : {false, true}) {
            TempDir dir;
            std::vector<FileSpec> later = c.after;
            // Only the later list is turned round; the expected result stays the same, since
            // sorting by size and path hides the reading order.
            if (reversed) {
                std::reverse(later.begin(), later.end());
            }
            SavedScanSnapshot before = savedWith(dir.root(), c.before, exactDate(5.0));
            SavedScanSnapshot after = savedWith(dir.root(), later, exactDate(6.0));
            ScanFileDiff diff = comparedBothWays(before, after, dir.root());
            EXPECT_EQ(summary(diff), c.expected) << c.name << (reversed ? ", reversed" : "");
            EXPECT_EQ(diff.changeCount, static_cast<int64_t>(c.expected.size())) << c.name;
        }
    }
}

TEST(ScanFileIndexCompare, ThousandsOfShuffledPathsEqualAMapOfBothIndexes) {
    // Far more paths than are placed behind the reading, listed in another
    // order by the later scan: every path is found whether or not it comes
    // where the earlier index had it.
    std::mt19937 random(7);
    // Of 3,000 paths, the 273 multiples of 11 are removed. Another 390 multiples of 7 grow by 3
    // bytes, and 50 new files follow, which makes 713 changes in all.
    std::vector<FileSpec> before, after;
    for (int i = 0; i < 3000; ++i) {
        std::string path = "d" + std::to_string(i % 17) + "/f" + std::to_string(i);
        before.push_back({path, i});
        if (i % 11 == 0) {
            continue;  // removed
        }
        after.push_back({path, i % 7 == 0 ? i + 3 : i});
    }
    for (int i = 0; i < 50; ++i) {
        after.push_back({"new/f" + std::to_string(i), 1});
    }
    // Runs of the earlier order, cut and moved about.
    for (size_t at = 0; at + 40 < after.size(); at += 97) {
        // Within each window of 40 entries the first 13 move behind the other 27, and the 57
        // entries up to the next window stay put. Matching runs thus break off and resume, and the
        // loop bound keeps the window inside the vector.
        std::rotate(after.begin() + static_cast<std::ptrdiff_t>(at),
                    after.begin() + static_cast<std::ptrdiff_t>(at + 13),
                    after.begin() + static_cast<std::ptrdiff_t>(at + 40));
    }
    // The tail of 200 holds the 50 new files and 150 older ones, so here additions and known paths
    // come mixed. The fixed seed keeps the order repeatable with a given standard library.
    std::shuffle(after.end() - 200, after.end(), random);

    // These maps work out the expected answer independently of the index code. Size alone decides
    // here, because every spec keeps the default date and is no link.
    std::map<std::string, int64_t> was, is;
    for (const auto& f : before) was[f.path] = f.bytes;
    for (const auto& f : after) is[f.path] = f.bytes;
    int64_t expectedCount = 0, expectedDelta = 0;
    for (const auto& [path, bytes] : is) {
        auto old = was.find(path);
        if (old == was.end() || old->second != bytes) {
            ++expectedCount;
            expectedDelta += bytes - (old == was.end() ? 0 : old->second);
        }
    }
    // The first pass sees paths of the later scan only, so removals need this second one. The file
    // of 0 bytes at i = 0 still counts while adding nothing to the delta.
    for (const auto& [path, bytes] : was) {
        if (!is.count(path)) {
            ++expectedCount;
            expectedDelta -= bytes;
        }
    }

    TempDir dir;
    SavedScanSnapshot earlier = savedWith(dir.root(), before, exactDate(5.0));
    SavedScanSnapshot later = savedWith(dir.root(), after, exactDate(6.0));
    // The limit lies far above the number of changes, so the loop below gets to check each of
    // them.
    ScanFileDiff diff = comparedBothWays(earlier, later, dir.root(), "", 100'000);
    EXPECT_EQ(diff.changeCount, expectedCount);
    EXPECT_EQ(diff.logicalDelta, expectedDelta);
    for (const auto& change : diff.changes) {
        auto old = was.find(change.path);
        auto now = is.find(change.path);
        const int64_t delta = (now == is.end() ? 0 : now->second) - (old == was.end() ? 0 : old->second);
        EXPECT_EQ(change.logicalDelta(), delta) << change.path;
    }
    // More than 25 changes match "f1", so the limit cuts the list. Both routes must then keep the
    // same 25, which makes the order in which matches are met part of the result.
    EXPECT_TRUE(sameDiff(comparedBothWays(earlier, later, dir.root(), "f1", 25),
                         ScanFileIndex::compare(earlier, later, dir.root(), "f1", 25)));
}

TEST(ScanFileIndexCompare, ADuplicateInTheEarlierIndexIsReportedBeforeALaterFault) {
    // Paths of the earlier index are placed a little after they are read; a
    // repeated path must still be the fault reported when the file goes
    // wrong just after it, or ends right there.
    TempDir dir;
    SavedScanSnapshot good = savedWith(dir.root(), {{"x", 1}});
    // The path goes into the JSON unescaped, so it must hold no quotes or backslashes.
    auto line = [](const std::string& path) {
        return R"({"path":")" + path +
               R"(","logicalBytes":1,"allocatedBytes":1,"modified":1,"isSymlink":false})"
               "\n";
    };
    // The count is passed apart from the lines so that a header can promise more entries than
    // follow. The record borrows the good scan, which gives both sides the same root.
    auto index = [&](const std::string& lines, int count) {
        Uuid id = Uuid::random();
        writeFile(ScanFileIndex::url(id, dir.root()),
                  R"({"version":1,"root":"/r","started":0,"partial":false,"entryCount":)" +
                      std::to_string(count) + "}\n" + lines);
        return SavedScanSnapshot(id, Date::now(), good.scan);
    };
    // The third line repeats the first, so the duplicate is complete before whatever a case
    // appends after it.
    const std::string repeated = line("a") + line("b") + line("a");
    struct Case {
        const char* name;
        SavedScanSnapshot before;
    };
    const std::vector<Case> cases = {
        {"then a broken line", index(repeated + "{\"path\":\n" + line("c"), 5)},
        {"then a bad record", index(repeated + line("../c"), 4)},
        {"then the end too early", index(repeated, 9)},
        {"as the last line", index(repeated, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(c.before, good, dir.root(), "", 10); }).message(),
                  ScanFileIndex::kDuplicatePath)
            << c.name;
    }
}
