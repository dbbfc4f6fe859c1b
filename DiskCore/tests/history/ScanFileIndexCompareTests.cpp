// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/SnapshotArchive.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

struct FileSpec {
    std::string path;  // "a/b" creates folder a
    int64_t bytes;
    double modified = 1.0;
};

// A saved record with an index of exactly `files` under `root`.
SavedScanSnapshot savedWith(const std::string& dir, const std::vector<FileSpec>& files,
                            Date started = exactDate(5.0), std::string root = "/r",
                            bool partial = false) {
    ScanBuilder b(root, started);
    std::map<std::string, int64_t> folders{{"", ScanBuilder::kRoot}};
    for (const FileSpec& f : files) {
        size_t slash = f.path.rfind('/');
        std::string folder = slash == std::string::npos ? "" : f.path.substr(0, slash);
        if (!folders.count(folder)) {
            folders[folder] = b.addDirectory(ScanBuilder::kRoot, folder);
        }
        b.addFile(folders[folder], f.path.substr(slash == std::string::npos ? 0 : slash + 1),
                  f.bytes, f.bytes * 2, Date{f.modified});
    }
    ScanResult scan = b.finish();
    scan.skipped = partial ? 1 : 0;
    SavedScanSnapshot record(Uuid::random(), Date::now(), SnapshotArchive::compact(scan));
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
    EXPECT_EQ(diff.logicalDelta, 50);
    EXPECT_EQ(diff.allocatedDelta, 100);
    EXPECT_EQ(ScanFileChange::text(ScanFileChange::Kind::modified), "modified");
}

TEST(ScanFileIndexCompare, LimitKeepsTheFirstMatchesMetAndCountsTheRest) {
    TempDir dir;
    SavedScanSnapshot before = savedWith(dir.root(), {});
    SavedScanSnapshot after = savedWith(dir.root(), {{"A", 10}, {"B", 500}, {"C", 20}});
    ScanFileDiff two = ScanFileIndex::compare(before, after, dir.root(), "", 2);
    EXPECT_EQ(pathsOf(two), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(two.changeCount, 3);
    EXPECT_TRUE(two.truncated);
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
    EXPECT_EQ(photos.changeCount, 2) << "case-insensitive";
    EXPECT_EQ(photos.logicalDelta, 150);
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

TEST(ScanFileIndexCompare, EqualMagnitudesComeInPathOrderAndEquivalentPathsMatch) {
    TempDir dir;
    SavedScanSnapshot before = savedWith(dir.root(), {{"b-shrinks", 100}, {"caf\xC3\xA9", 3}});
    SavedScanSnapshot after = savedWith(dir.root(), {{"a-grows", 100}, {"cafe\xCC\x81", 3}});
    ScanFileDiff diff = ScanFileIndex::compare(before, after, dir.root(), "", 100);
    ASSERT_EQ(pathsOf(diff).size(), 3u);
    EXPECT_EQ(diff.changes[0].path, "a-grows");
    EXPECT_EQ(diff.changes[1].path, "b-shrinks");
    EXPECT_EQ(diff.changes[2].kind, ScanFileChange::Kind::modified)
        << "one path, spelled differently";
    EXPECT_EQ(diff.changes[2].logicalDelta(), 0);
}

TEST(ScanFileIndexCompare, RefusesOtherRootsMismatchedIndexesAndDuplicates) {
    TempDir dir;
    SavedScanSnapshot a = savedWith(dir.root(), {{"x", 1}});
    SavedScanSnapshot elsewhere = savedWith(dir.root(), {{"x", 1}}, exactDate(5.0), "/other");
    SavedScanSnapshot noIndex(Uuid::random(), Date::now(), elsewhere.scan);
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, noIndex, dir.root(), "", 10); }).message(),
              ScanFileIndex::kDifferentRoots);
    SavedScanSnapshot missing(Uuid::random(), Date::now(), a.scan);
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, missing, dir.root(), "", 10); }).message(),
              ScanFileIndex::kUnavailable);

    SavedScanSnapshot restarted = savedWith(dir.root(), {{"x", 1}}, exactDate(6.0));
    SavedScanSnapshot claimed = restarted;
    claimed.scan.started = a.scan.started;
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, claimed, dir.root(), "", 10); }).message(),
              ScanFileIndex::kMismatch);

    Uuid twiceId = Uuid::random();
    std::string line =
        R"({"path":"x","logicalBytes":1,"allocatedBytes":1,"modified":1,"isSymlink":false})"
        "\n";
    SavedScanSnapshot twice(twiceId, Date::now(), a.scan);
    writeFile(ScanFileIndex::url(twiceId, dir.root()),
              R"({"version":1,"root":"/r","started":0,"partial":false,"entryCount":2})"
              "\n" +
                  line + line);
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(twice, a, dir.root(), "", 10); }).message(),
              ScanFileIndex::kDuplicatePath);
    EXPECT_EQ(errorOf([&] { ScanFileIndex::compare(a, twice, dir.root(), "", 10); }).message(),
              ScanFileIndex::kDuplicatePath);
}

TEST(ScanFileIndexCompare, PartialCoverageComesFromEitherHeader) {
    TempDir dir;
    SavedScanSnapshot incomplete = savedWith(dir.root(), {{"x", 1}}, exactDate(5.0), "/r", true);
    SavedScanSnapshot complete = savedWith(dir.root(), {{"x", 1}});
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

    class CancelAtSecondEnd : public ForwardingFileLayer {
    public:
        explicit CancelAtSecondEnd(CancellationToken token) : m_token(std::move(token)) {}
        ssize_t read(int fd, void* buffer, size_t size) override {
            const ssize_t got = system().read(fd, buffer, size);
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
    EXPECT_TRUE(cancel.isCancelled()) << "both indexes were read to their ends";

    CancellationToken never;
    CancelAtSecondEnd whole(CancellationToken{});
    EXPECT_EQ(ScanFileIndex::compare(before, after, dir.root(), "", 10, never, whole).changeCount,
              5001);
}
