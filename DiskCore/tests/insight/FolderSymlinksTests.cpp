// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diskcore/foundation/Error.h"
#include "diskcore/insight/FolderSymlinks.h"
#include "support/ChildRun.h"
#include "support/ScanFixture.h"
#include "support/ScanTreeBuilder.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

namespace {

// Checks the two steps that show where the links of a folder lead: index() collects candidates
// from a scan, and resolve() later looks at one of them on disk. The index tests run on built
// trees, which allows damaged node data and exact counts. The FolderSymlinkDisk tests create real
// links and then scan and index them in SetUp. Each candidate carries the identities seen by the
// scan, so a test that changes the disk after SetUp makes resolve() see a difference.
std::vector<std::string> relativePaths(const FolderSymlinkIndex& index) {
    std::vector<std::string> out;
    for (const auto& candidate : index.candidates) {
        out.push_back(candidate.relativePath);
    }
    return out;
}

// Names make failed comparisons readable, and they let the child process below hand its answer
// back as text. There is no default case, so a compiler can warn when a status is added.
std::string statusName(FolderSymlinkStatus status) {
    switch (status) {
        case FolderSymlinkStatus::inside: return "inside";
        case FolderSymlinkStatus::outside: return "outside";
        case FolderSymlinkStatus::broken: return "broken";
        case FolderSymlinkStatus::unavailable: return "unavailable";
        case FolderSymlinkStatus::changed: return "changed";
    }
    return "?";
}

// The reference points into the given index, which must outlive it. A missing name throws, so a
// test with a wrong path stops there.
const FolderSymlinkCandidate& candidateNamed(const FolderSymlinkIndex& index, const std::string& relative) {
    for (const auto& candidate : index.candidates) {
        if (candidate.relativePath == relative) {
            return candidate;
        }
    }
    throw std::runtime_error("no candidate " + relative);
}

}  // namespace

// The links are added out of order, and the result must not depend on that.
TEST(FolderSymlinkIndex, OrdersByUtf8BytesWithAPrefixFirstWhateverTheWalkOrder) {
    ScanTreeBuilder tree("/f");
    for (const char* path : {"ab", "a/b", "a-b", "x-y", "x", "B"}) {
        tree.symlink(path);
    }
    const ScanResult scan = tree.build();
    const auto index = FolderSymlinks::index(scan, 0);
    // Plain byte order: 'B' comes before the small letters, and '-' (0x2D) before '/' (0x2F)
    // before 'b', which gives a-b, a/b, ab. Sorting folder by folder would place a/b differently.
    EXPECT_EQ(relativePaths(index), (std::vector<std::string>{"B", "a-b", "a/b", "ab", "x", "x-y"}));
    EXPECT_EQ(index.totalCount, 6);
    EXPECT_FALSE(index.truncated);
    const auto& nested = candidateNamed(index, "a/b");
    EXPECT_EQ(nested.path, "/f/a/b");
    // The ancestors run from the indexed folder down to the link's parent, without the link
    // itself: /f and /f/a for a/b, and only /f for B.
    ASSERT_EQ(nested.expectedAncestors.size(), 2u);
    EXPECT_EQ(nested.expectedAncestors[0].path, "/f");
    EXPECT_EQ(nested.expectedAncestors[1].path, "/f/a");
    EXPECT_EQ(nested.expectedAncestors[1].identity.mode, static_cast<uint32_t>(S_IFDIR));
    EXPECT_EQ(nested.expectedLinkIdentity.mode, static_cast<uint32_t>(S_IFLNK));
    EXPECT_EQ(candidateNamed(index, "B").expectedAncestors.size(), 1u);
}

TEST(FolderSymlinkIndex, KeepsTheFirstThousandInPathOrderAndCountsTheRest) {
    // No links, exactly the limit, and one above it. A full list of 1000 is not yet truncated.
    for (int links : {0, 1000, 1001}) {
        ScanTreeBuilder tree("/f");
        tree.dir("d");
        // Met by the walk from the last name to the first.
        for (int i = links - 1; i >= 0; --i) {
            char name[16];
            // Four digits with leading zeros make byte order and number order agree, so l0999 is
            // known to be the last one kept.
            std::snprintf(name, sizeof name, "d/l%04d", i);
            tree.symlink(name);
        }
        const ScanResult scan = tree.build();
        const auto index = FolderSymlinks::index(scan, 0);
        // The total counts the links left out too: with 1001 links it is 1001 beside 1000
        // candidates. l1000 is met first and still has to give way.
        EXPECT_EQ(index.totalCount, links);
        EXPECT_EQ(index.candidates.size(), static_cast<size_t>(std::min(links, 1000)));
        EXPECT_EQ(index.truncated, links > 1000);
        if (links > 0) {
            EXPECT_EQ(index.candidates.front().relativePath, "d/l0000");
            EXPECT_EQ(index.candidates.back().relativePath, "d/l0999") << "the one left out is the last by path";
        }
    }
}

TEST(FolderSymlinkIndex, SkipsScanDataThatDoesNotHangTogetherAndNeverEntersALink) {
    ScanTreeBuilder tree("/f");
    const int64_t a = tree.dir("a");
    tree.symlink("a/kept");
    const int64_t stray = tree.symlink("b/stray");
    const int64_t linkedDir = tree.symlink("c");  // a link the scan took for a folder
    const int64_t inside = tree.symlink("c/inner");
    ScanResult scan = tree.build();
    // The node is now both a link and a directory. It must be listed as a link, and c/inner below
    // it must not show up.
    scan.nodes[static_cast<size_t>(linkedDir)].isDirectory = true;
    // a lists three more children: one out of range, one whose parent is b,
    // and the folder itself (an id that does not grow).
    std::vector<int64_t> children = scan.children(a).toVector();
    // 999 lies outside the scan, stray would appear twice, and 0 would send the walk round in
    // circles. All three have to be dropped without an error.
    children.insert(children.end(), {int64_t{999}, stray, 0});
    scan.setChildren(a, children);
    const auto index = FolderSymlinks::index(scan, 0);
    EXPECT_EQ(relativePaths(index), (std::vector<std::string>{"a/kept", "b/stray", "c"}));
    EXPECT_EQ(index.totalCount, 3) << "the stray link is met once, below its own parent; " << inside;
}

TEST(FolderSymlinkIndex, RefusesWhatIsNotAScannedFolder) {
    ScanTreeBuilder tree("/f");
    const int64_t file = tree.file("file");
    const int64_t link = tree.symlink("link");
    ScanResult scan = tree.build();
    scan.nodes[static_cast<size_t>(link)].isDirectory = true;
    for (int64_t id : {file, link, int64_t{-1}, static_cast<int64_t>(scan.nodes.size())}) {
        // index() throws where assess gives an empty result, and the error domain tells this
        // refusal from other engine errors.
        try {
            FolderSymlinks::index(scan, id);
            ADD_FAILURE() << id;
        } catch (const EngineError& error) {
            EXPECT_EQ(error.domain(), FolderSymlinks::kInvalidFolderDomain);
        }
    }
    CancellationToken cancelled;
    // Cancelled before the call, so even a tiny tree has to notice it.
    cancelled.cancel();
    EXPECT_THROW(FolderSymlinks::index(scan, 0, cancelled), CancelledError);
}

TEST(FolderSymlinkIndex, IncompleteMeansTheWholeScanSkippedFailedOrCutItsEvidence) {
    struct Row {
        int64_t skipped;
        bool error;
        std::optional<bool> truncated;
        bool incomplete;
    };
    // Each of the first three rows sets just one of the causes, so each is enough by itself.
    // Absent truncation counts like false.
    for (const Row& row : std::vector<Row>{{3, false, std::nullopt, true},
                                           {0, true, std::nullopt, true},
                                           {0, false, true, true},
                                           {0, false, false, false},
                                           {0, false, std::nullopt, false}}) {
        ScanTreeBuilder tree("/f");
        tree.dir("elsewhere");
        ScanResult scan = tree.build();
        scan.skipped = row.skipped;
        if (row.error) {
            scan.errors.push_back("/f/elsewhere: Permission denied");
        }
        // Evidence is present in every row, also in the two that count as complete, so its mere
        // presence does not make a scan incomplete.
        scan.incompleteEvidence = std::vector<ScanIncompleteEvidence>{{"/f/elsewhere", "unreadable"}};
        scan.incompleteEvidenceTruncated = row.truncated;
        EXPECT_EQ(FolderSymlinks::index(scan, 0).incompleteScan, row.incomplete) << row.skipped << row.error;
    }
}

// Works on the text alone, so the paths need not exist. A ".." at the root stays at the root, a
// relative path gains a leading slash, and doubled or trailing slashes go.
TEST(FolderSymlinkIndex, LexicalPath) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/a/./b/../c", "/a/c"}, {"/../x", "/x"}, {"a//b/", "/a/b"}, {"", "/"}, {"/..", "/"}, {"/f/gone/./x", "/f/gone/x"},
    };
    for (const auto& [input, expected] : rows) {
        EXPECT_EQ(FolderSymlinks::lexicalPath(input), expected) << input;
    }
}

// A folder with one link of each kind, scanned for real.
class FolderSymlinkDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.root().c_str(), 0755);
        dir.write("f/sub/file", "x");
        dir.write("f/t", "x");
        dir.write("outside", "x");
        for (const char* folder : {"f/d", "f/moved", "f/locked"}) {
            dir.mkdir(folder);
        }
        // Targets are relative to the folder that holds the link, so "sub/file" here means
        // f/sub/file.
        dir.symlink("sub/file", "f/in");
        dir.symlink(".", "f/self");
        dir.symlink("..", "f/up");
        dir.symlink(folder() + "/gone/./x", "f/lost");
        dir.symlink("loop", "f/loop");
        dir.symlink("../t", "f/d/rel");
        dir.symlink("t", "f/repl");
        dir.symlink("t", "f/moved/l");
        dir.symlink("../t", "f/locked/l");
        // The name is not valid UTF-8. It must pass through the scan, the index and resolve() byte
        // for byte.
        dir.symlink("t", "f/bad\xff");
        ::chmod(dir.path("f/locked").c_str(), 0700);
        // Comes after all the links are made, because the scan records the identities that
        // resolve() compares with later.
        scan = diskcore::test::scanFolder(folder());
        index = FolderSymlinks::index(scan, 0);
    }
    std::string folder() const { return dir.path("f"); }
    // Uses the candidate as indexed in SetUp, so what a test does to the disk in between counts as
    // a change since the scan.
    FolderSymlinkDetail resolve(const std::string& relative) {
        return FolderSymlinks::resolve(candidateNamed(index, relative), folder());
    }

    diskcore::test::TempDir dir;
    ScanResult scan;
    FolderSymlinkIndex index;
};

TEST_F(FolderSymlinkDisk, EachStatusWithItsTargets) {
    struct Row {
        std::string link;
        std::string status;
        std::optional<std::string> target;
        std::optional<std::string> raw;
    };
    const std::string f = folder();
    // The folder itself counts as inside, its parent as outside. A missing target is broken but
    // still gets a path, tidied from gone/./x to gone/x. A loop has no target to name, so it is
    // unavailable, not broken. "../t" is taken from d and ends at f/t.
    const std::vector<Row> rows = {
        {"in", "inside", f + "/sub/file", "sub/file"},
        {"self", "inside", f, "."},
        {"up", "outside", dir.root(), ".."},
        {"lost", "broken", f + "/gone/x", f + "/gone/./x"},
        {"loop", "unavailable", std::nullopt, "loop"},
        {"d/rel", "inside", f + "/t", "../t"},
        {"bad\xff", "inside", f + "/t", "t"},
    };
    for (const auto& row : rows) {
        const auto detail = resolve(row.link);
        EXPECT_EQ(statusName(detail.status), row.status) << row.link;
        EXPECT_EQ(detail.targetPath, row.target) << row.link;
        EXPECT_EQ(detail.rawTarget, row.raw) << row.link;
        EXPECT_EQ(detail.path, f + "/" + row.link);
    }
    // With "/" as the folder every target that resolves lies inside.
    EXPECT_EQ(FolderSymlinks::resolve(candidateNamed(index, "up"), "/").status, FolderSymlinkStatus::inside);
}

TEST_F(FolderSymlinkDisk, ChangesSinceTheScanAndUnrecordedIdentities) {
    // Two kinds of change: here the link itself becomes a file, and below the folder holding a
    // link is moved away, so the path no longer leads to it.
    ASSERT_EQ(::unlink(dir.path("f/repl").c_str()), 0);
    dir.write("f/repl", "now a file");
    ASSERT_EQ(::rename(dir.path("f/moved").c_str(), dir.path("elsewhere").c_str()), 0);
    for (const char* link : {"repl", "moved/l"}) {
        const auto detail = resolve(link);
        EXPECT_EQ(detail.status, FolderSymlinkStatus::changed) << link;
        EXPECT_FALSE(detail.rawTarget) << "found before the link was read";
        EXPECT_FALSE(detail.targetPath);
    }
    auto unrecorded = candidateNamed(index, "in");
    // Device and inode 0 mean the scan recorded no identity. Nothing can be compared then, so the
    // answer is unavailable and not changed. The same holds below for an ancestor.
    unrecorded.expectedLinkIdentity.device = 0;
    unrecorded.expectedLinkIdentity.inode = 0;
    EXPECT_EQ(FolderSymlinks::resolve(unrecorded, folder()).status, FolderSymlinkStatus::unavailable);
    auto unrecordedFolder = candidateNamed(index, "in");
    unrecordedFolder.expectedAncestors[0].identity = {};
    EXPECT_EQ(FolderSymlinks::resolve(unrecordedFolder, folder()).status, FolderSymlinkStatus::unavailable);
}

TEST_F(FolderSymlinkDisk, AFolderOnTheWayThatCannotBeSearchedIsUnavailable) {
    // The tests run as root, who may search every folder: ask as nobody.
    const auto candidate = candidateNamed(index, "locked/l");
    // Runs in a child process because a process that gives up root cannot take it back, and the
    // other tests need it. The group is changed first, since after setuid the right to do so is
    // gone.
    const auto answer = diskcore::test::inChild(
        [&] { return statusName(FolderSymlinks::resolve(candidate, folder()).status); },
        [] { return ::setgid(65534) == 0 && ::setuid(65534) == 0; });
    // No answer means the switch of user failed, for example when the tests do not run as root.
    // That says nothing about resolve(), so the test is skipped.
    if (!answer) {
        GTEST_SKIP() << "cannot change to an unprivileged user";
    }
    EXPECT_EQ(*answer, "unavailable");
}
