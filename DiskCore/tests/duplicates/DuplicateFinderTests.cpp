// SPDX-License-Identifier: MIT
// The duplicate finder on real trees scanned by the disk scanner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "support/ChildRun.h"
#include "support/DuplicateSearchFixture.h"
#include "support/ErrorMessage.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// Everything one run of the finder hands back, gathered in one value so that a test can check
// groups, log lines and counters of the same search against each other.
struct Search {
    std::vector<DuplicateGroup> groups;
    std::vector<std::string> log;
    DuplicateSearchStatistics statistics;
};

// Runs the finder with its output wired into the returned value. With no `digestCache` each call
// gets an empty cache of its own, so no digest carries over from one search to the next; a test
// that wants reuse passes the same cache twice.
Search search(const ScanResult& scan, int64_t coverage = 100, int64_t readers = 4, bool cache = false,
              DigestCache* digestCache = nullptr) {
    Search result;
    DigestCache local;
    DuplicateSearchEnvironment environment;
    environment.cache = digestCache != nullptr ? digestCache : &local;
    // The environment holds bare pointers into `result` and `local`, so both must outlive the call
    // to `find`; the counters are complete once it has returned.
    environment.statistics = &result.statistics;
    result.groups = DuplicateFinder::find(
        scan, DuplicateSearchOptions(coverage, readers, cache),
        [&](const std::string& line) { result.log.push_back(line); }, CancellationToken(), environment);
    return result;
}

// The members of each group as paths relative to the scan root.
std::vector<std::vector<std::string>> groupPaths(const ScanResult& scan, const std::vector<DuplicateGroup>& groups) {
    // Groups and members keep the order the finder gave them, so a comparison with this result
    // checks ranking as well as membership. `test::groupNames` serves where order does not matter.
    std::vector<std::vector<std::string>> result;
    for (const auto& group : groups) {
        std::vector<std::string> paths;
        for (int64_t id : group.nodeIDs()) {
            // The extra 1 drops the slash after the root: with root "/tmp/t", the path
            // "/tmp/t/equal/a" is cut at 7 and leaves "equal/a".
            paths.push_back(scan.path(id).substr(scan.rootPath.size() + 1));
        }
        result.push_back(paths);
    }
    return result;
}

using Paths = std::vector<std::vector<std::string>>;

}  // namespace

// One tree holds a case for each reason to reject a file, and the exact list of groups is
// compared, so a wrongly accepted file shows up as an extra group or member.
TEST(DuplicateFinderTest, FindsOnlyByteIdenticalRegularFiles) {
    TempDir dir;
    const std::string body(10000, 'q');
    dir.write("equal/a", body);
    dir.write("equal/b", body);
    // Same size, other content.
    dir.write("other/a", std::string(7000, '1'));
    dir.write("other/b", std::string(7000, '2'));
    // Same first 4 KiB, other tail.
    dir.write("tail/a", std::string(4096, 't') + std::string(904, 'a'));
    // Both files are 5000 bytes long and first differ at offset 4096, so neither their size nor a
    // digest of the first 4 KiB can tell them apart.
    dir.write("tail/b", std::string(4096, 't') + std::string(904, 'b'));
    // A link to a copy counts toward its size but is never a candidate.
    dir.write("links/target", std::string(12, 'L'));
    dir.symlink("target", "links/pointer");
    // Sensitive names are never read.
    dir.write("keys/id_rsa", std::string(300, 'k'));
    dir.write("keys/.ssh/config", std::string(300, 'k'));
    // The three files under "keys" have equal size and content and would form a group if their
    // names did not rule them out.
    dir.write("keys/server.key", std::string(300, 'k'));
    // A name that is not UTF-8 stays raw and is read as such.
    dir.write("raw/\xff\xfe.bin", std::string(900, 'r'));
    dir.write("raw/plain.bin", std::string(900, 'r'));
    const ScanResult scan = test::scanFolder(dir.root());
    const Search result = search(scan);
    EXPECT_EQ(groupPaths(scan, result.groups), (Paths{{"equal/a", "equal/b"}, {"raw/plain.bin", "raw/\xff\xfe.bin"}}));
    // Ids: size, then the ascending member ids.
    const auto& first = result.groups.front();
    // For members 4 and 5 the id would read "10000:4,5".
    EXPECT_EQ(first.id(), "10000:" + std::to_string(first.nodeIDs()[0]) + "," + std::to_string(first.nodeIDs()[1]));
    // Waste counts allocated bytes, not the 10000 bytes of content: a pair wastes the allocation
    // of one copy. A node id is also the node's index in `scan.nodes`.
    EXPECT_EQ(first.wastedBytes(), scan.nodes[static_cast<size_t>(first.nodeIDs()[1])].allocatedBytes);
}

TEST(DuplicateFinderTest, HardLinksAreOneFileAndEmptyFilesFormNoGroup) {
    TempDir dir;
    dir.write("a/original", std::string(5000, 'h'));
    dir.mkdir("b");
    dir.mkdir("c");
    dir.hardlink("a/original", "b/second-link");
    dir.hardlink("a/original", "c/third-link");
    dir.write("d/copy", std::string(5000, 'h'));
    dir.write("only/x", std::string(800, 'o'));
    // Size 800 now has two names but a single inode, which makes it eligible by name count and yet
    // leaves it nothing to compare.
    dir.hardlink("only/x", "only/y");
    dir.write("empty/one", "");
    dir.write("empty/two", "");
    const ScanResult scan = test::scanFolder(dir.root());
    const Search result = search(scan);
    // The first link in scan order represents the file; the two links of
    // "only" are one file and form no group. Empty files free nothing: no
    // group, and their size is not even eligible.
    ASSERT_EQ(result.groups.size(), 1U);
    const auto paths = groupPaths(scan, result.groups);
    EXPECT_EQ(paths[0].size(), 2U);
    // Which of the three linked names stands for the file is not pinned here, only that one of
    // them comes before "d/copy".
    EXPECT_EQ(paths[0][1], "d/copy");
    // Eligibility is counted before links are merged, hence 2 of 2 sizes. Merging then turns the
    // four names of 5000 bytes into 2 candidates, and the two names of 800 bytes into one file.
    EXPECT_EQ(result.log, (std::vector<std::string>{"Checking 2 of 2 eligible size groups (100% coverage)",
                                                    "Checking 2 candidates of 5000 bytes"}))
        << "\"only\" (800 bytes) logged no candidates line";
}

// The score is size × (files − 1): 500 × 9 = 4500, 3000 × 1 = 3000, 1000 × 3 = 3000. The tie goes
// to the larger size.
TEST(DuplicateFinderTest, RanksSizesByPotentialWasteAndCutsByCoverage) {
    TempDir dir;
    // 500 × 10 (score 4500), 3000 × 2 (3000), 1000 × 4 (3000): ranked 500,
    // 3000, 1000.
    for (int i = 0; i < 10; ++i) {
        dir.write("s500/" + std::to_string(i), std::string(500, 'f'));
    }
    for (int i = 0; i < 2; ++i) {
        dir.write("s3000/" + std::to_string(i), std::string(3000, 't'));
    }
    for (int i = 0; i < 4; ++i) {
        dir.write("s1000/" + std::to_string(i), std::string(1000, 'o'));
    }
    const ScanResult scan = test::scanFolder(dir.root());
    struct Case {
        int64_t coverage;
        const char* firstLine;
        std::vector<const char*> candidates;
    };
    // Coverage is a share of the number of sizes, rounded up: 34% of 3 is 1.02, so 2 sizes are
    // checked, and 1% is 0.03, so 1 is.
    const Case cases[] = {
        {34, "Checking 2 of 3 eligible size groups (34% coverage)",
         {"Checking 10 candidates of 500 bytes", "Checking 2 candidates of 3000 bytes"}},
        {1, "Checking 1 of 3 eligible size groups (1% coverage)", {"Checking 10 candidates of 500 bytes"}},
        {100, "Checking 3 of 3 eligible size groups (100% coverage)",
         {"Checking 10 candidates of 500 bytes", "Checking 2 candidates of 3000 bytes",
          "Checking 4 candidates of 1000 bytes"}},
    };
    for (const Case& c : cases) {
        const Search result = search(scan, c.coverage);
        std::vector<std::string> expected{c.firstLine};
        expected.insert(expected.end(), c.candidates.begin(), c.candidates.end());
        EXPECT_EQ(result.log, expected) << c.coverage;
        // All files of one size have the same content here, so each candidates line must lead to
        // exactly one group.
        EXPECT_EQ(result.groups.size(), c.candidates.size()) << c.coverage;
    }
    // Results: most waste first (500 × 9 = 4500 of allocation... by the
    // allocated bytes, so by block counts here).
    const Search all = search(scan);
    // With 4 KiB blocks, for instance, nine spare copies take 36864 bytes, against 12288 for the
    // three of 1000 bytes and 4096 for the one of 3000.
    EXPECT_EQ(all.groups.front().nodeIDs().size(), 10U);
    // The same groups with one reader or eight.
    EXPECT_EQ(search(scan, 100, 1).groups, all.groups);
    EXPECT_EQ(search(scan, 100, 8).groups, all.groups);
}

TEST(DuplicateFinderTest, UniqueSizesTouchNothing) {
    TempDir dir;
    dir.write("a", "1");
    dir.write("b", "22");
    dir.mkdir("folder");
    const ScanResult scan = test::scanFolder(dir.root());
    // Files gone: nothing is read, so nothing fails.
    ::unlink(dir.path("a").c_str());
    const Search result = search(scan);
    EXPECT_TRUE(result.groups.empty());
    // The summary line is written even with nothing to check, and 100% of no sizes stays 0.
    EXPECT_EQ(result.log, (std::vector<std::string>{"Checking 0 of 0 eligible size groups (100% coverage)"}));
}

TEST(DuplicateFinderTest, AFileChangedOrGoneSinceTheScanIsLeftOutOfItsGroupAndTheSearchGoesOn) {
    // Size and content stay as they were, so only the timestamps give this change away. The lambda
    // must return void because ASSERT_EQ leaves by a plain `return`; a failure ends the lambda,
    // not the test.
    const auto touch = [](const std::string& path) {
        struct timespec times[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> change;
        std::set<std::vector<std::string>> groups;
        // Counts files, not groups: a deleted folder with both files of a pair gives 2, while the
        // untouched partner of a changed file is not counted.
        int64_t changed;
    };
    const std::set<std::vector<std::string>> all{{"z/1", "z/2", "z/3"}, {"y/c", "y/d"}, {"x/a", "x/b"}};
    const Case cases[] = {
        {"nothing changed", [](const TempDir&) {}, all, 0},
        {"touched: its pair is gone", [&](const TempDir& dir) { touch(dir.path("y/d")); },
         {{"z/1", "z/2", "z/3"}, {"x/a", "x/b"}}, 1},
        {"grown", [](const TempDir& dir) { std::ofstream(dir.path("x/b"), std::ios::app) << "more"; },
         {{"z/1", "z/2", "z/3"}, {"y/c", "y/d"}}, 1},
        {"deleted from a group of three: two stay",
         [](const TempDir& dir) { ASSERT_EQ(::unlink(dir.path("z/1").c_str()), 0); },
         {{"z/2", "z/3"}, {"y/c", "y/d"}, {"x/a", "x/b"}}, 1},
        {"its folder deleted", [](const TempDir& dir) { std::filesystem::remove_all(dir.path("y")); },
         {{"z/1", "z/2", "z/3"}, {"x/a", "x/b"}}, 2},
        {"its folder replaced by a file",
         [](const TempDir& dir) {
             // The folder has to go first, since a file cannot take its name while it exists.
             // Looking up "x/a" then fails with ENOTDIR instead of ENOENT.
             std::filesystem::remove_all(dir.path("x"));
             dir.write("x", "now a file");
         },
         {{"z/1", "z/2", "z/3"}, {"y/c", "y/d"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each folder has a size of its own, so a change in one cannot disturb the groups of the
        // others.
        dir.write("x/a", std::string(600, 'a'));
        dir.write("x/b", std::string(600, 'a'));
        dir.write("y/c", std::string(700, 'c'));
        dir.write("y/d", std::string(700, 'c'));
        for (const char* name : {"z/1", "z/2", "z/3"}) {
            dir.write(name, std::string(800, 'z'));
        }
        const ScanResult scan = test::scanFolder(dir.root());
        // The change must fall between scan and search; made earlier, it would simply be part of
        // what the scan recorded.
        c.change(dir);
        const Search result = search(scan);
        EXPECT_EQ(test::groupNames(scan, result.groups), c.groups);
        EXPECT_EQ(result.statistics.changedFiles, c.changed);
    }
}

TEST(DuplicateFinderTest, OnlyAVanishedOrChangedFileCountsAsChangedSinceTheScan) {
    struct Case {
        DiskAnalysisError error;
        bool changed;
    };
    // The decision rests on the kind of error and its error number. The same "No such file"
    // wording passed as text carries no number and does not count, and EACCES is a real failure
    // because the file may still be there.
    const Case cases[] = {
        {DiskAnalysisError::fileMutated("/a"), true},
        {DiskAnalysisError::metadataFailed("/a", ENOENT), true},
        {DiskAnalysisError::metadataFailed("/a", ENOTDIR), true},
        {DiskAnalysisError::metadataFailed("/a", EACCES), false},
        {DiskAnalysisError::metadataFailed("/a", "No such file or directory"), false},
        {DiskAnalysisError::readFailed("/a", "Input/output error"), false},
        {DiskAnalysisError::unsafePath("/a", "sensitive path"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateFinder::isChangedSinceScan(c.error), c.changed) << c.error.message();
    }
    const DiskAnalysisError gone = DiskAnalysisError::metadataFailed("/a", ENOENT);
    EXPECT_EQ(gone.message(), "Could not inspect /a: " + errnoDescription(ENOENT));
    EXPECT_EQ(gone.errorNumber(), ENOENT);
}

TEST(DuplicateFinderTest, ARepeatedSearchReadsCachedFilesOnlyForTheCheapStages) {
    TempDir dir;
    const std::string body(3 * 1048576, 'c');
    for (int i = 0; i < 3; ++i) {
        // Three copies are needed because a lone pair of large files goes from its first 4 KiB
        // straight to the comparison, without the full digests that the cache stores.
        dir.write("copy" + std::to_string(i), body);
    }
    const ScanResult scan = test::scanFolder(dir.root());
    DigestCache cache;
    const Search cold = search(scan, 100, 4, true, &cache);
    const Search warm = search(scan, 100, 4, true, &cache);
    EXPECT_EQ(cold.groups, warm.groups);
    EXPECT_EQ(cache.size(), 3U);
    // Cold: partial digests, three full digests, two comparisons of two
    // files each. Warm: no full digest.
    EXPECT_EQ(cold.statistics.bytesRead - warm.statistics.bytesRead, 3 * body.size());
    EXPECT_EQ(cold.statistics.candidates, 3);
    // Without the cache nothing is stored.
    DigestCache unused;
    // A cache is supplied but the option is off, which shows that the option decides and not the
    // presence of a cache.
    search(scan, 100, 4, false, &unused);
    EXPECT_EQ(unused.size(), 0U);
}

TEST(DuplicateFinderTest, CancellationEndsTheSearch) {
    TempDir dir;
    dir.write("a", "same");
    dir.write("b", "same");
    const ScanResult scan = test::scanFolder(dir.root());
    CancellationToken cancel;
    cancel.cancel();
    // The token is already cancelled on entry, so the search must throw instead of returning an
    // empty result. The log callback may be null.
    EXPECT_THROW(DuplicateFinder::find(scan, DuplicateSearchOptions(100, 4, false), nullptr, cancel), CancelledError);
    // Cancelled from the log line, before any file is read.
    CancellationToken later;
    // The callback and the search must share the same token. The two equal files make one eligible
    // size, so there is work left to abandon when the first line is logged.
    EXPECT_THROW(DuplicateFinder::find(
                     scan, DuplicateSearchOptions(100, 4, false), [&](const std::string&) { later.cancel(); }, later),
                 CancelledError);
}

TEST(DuplicateFinderTest, ThreadsTheSystemRefusesLeaveTheReadingToTheOthers) {
    TempDir dir;
    // Sizes run from 700 to 8400 bytes, on both sides of 4 KiB. Each has three equal files and one
    // that differs, so every size needs real reading to give its group of three.
    for (int size = 1; size <= 12; ++size) {
        for (const char* copy : {"a", "b", "c"}) {
            dir.write(std::string(copy) + "/same-" + std::to_string(size), std::string(static_cast<size_t>(size * 700), 'x'));
        }
        dir.write("a/other-" + std::to_string(size), std::string(static_cast<size_t>(size * 700), 'y'));
    }
    test::lendToThreadLimitedUser(dir.root());
    // Scans and searches afresh on each call and boils the groups down to one string, with entries
    // such as "3:a/same-12", so that runs can be compared by text, group order included.
    auto groups = [&] {
        const ScanResult scan = test::scanFolder(dir.root());
        std::string text;
        for (const auto& group : groupPaths(scan, search(scan, 100, 4).groups)) {
            text += std::to_string(group.size()) + ":" + group.front() + " ";
        }
        return text;
    };
    // The reference answer comes from a run without the limit, before any limited one.
    const std::string expected = groups();
    // The search asks for 4 readers each time; with 0 extra threads the calling thread has to do
    // all the work alone and still find the same groups.
    for (int extra : {0, 1, 3}) {
        auto answer = test::withThreadLimit(extra, groups, 30);
        if (!answer) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        EXPECT_EQ(*answer, expected) << extra << " threads beside the caller";
    }
}
