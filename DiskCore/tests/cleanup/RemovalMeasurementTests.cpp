// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "diskcore/cleanup/RemovalMeasurement.h"
#include "support/ChildRun.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// The limit for the tests that are not about the limit itself; those that are pass 0 or 1 instead.
constexpr int64_t kLimit = RemovalMeasurement::kStandardEntryLimit;

// Wraps the measurement with defaults that most tests share. The token is new and uncancelled on
// each call, so a test of cancellation has to call RemovalMeasurement::measure itself. The
// argument order differs as well: here the parallelism comes before the excluded paths, there it
// comes last.
LiveRemovalReport measure(const std::vector<std::string>& paths, int parallelism = 1,
                          const std::vector<std::string>& excluded = {}, int64_t limit = kLimit) {
    CancellationToken token;
    return RemovalMeasurement::measure(paths, excluded, limit, token, parallelism);
}

// Returns the message of the EngineError the measurement throws, or "" when it throws nothing, so
// comparing with a non-empty message also proves that it was refused. An exception of an unrelated
// type is not caught here and fails the test that called.
std::string failure(const std::vector<std::string>& paths, int64_t limit = kLimit) {
    try {
        measure(paths, 1, {}, limit);
    } catch (const EngineError& error) {
        EXPECT_EQ(error.domain(), "RemovalMeasurement");
        return error.message();
    }
    return "";
}

// The bytes a file occupies on disk, which is what its removal can release, not its length. On
// Linux st_blocks counts units of 512 bytes whatever the block size of the file system: 10000
// bytes in 4096-byte blocks take three blocks, so st_blocks is 24 and the answer 12288.
// Expectations are built from this value because the rounding depends on where the temporary
// folder lives. If lstat fails, the test is marked failed and the zeroed struct gives 0.
int64_t allocated(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return static_cast<int64_t>(st.st_blocks) * 512;
}

}  // namespace

TEST(RemovalMeasurement, RefusesBadArgumentsBeforeReading) {
    // One message stands for each kind of bad argument below, including the limit, so these checks
    // show that a call is refused but not which rule refused it.
    const std::string bad = "Choose 1\u201320 absolute local file or folder paths.";
    EXPECT_EQ(failure({}), bad);
    // One path more than the 20 allowed. All 21 are equal, so the count is taken on the list as
    // given, before repeated paths are folded into one.
    EXPECT_EQ(failure(std::vector<std::string>(21, "/tmp")), bad);
    EXPECT_EQ(failure({"relative/path"}), bad);
    // The length 8 is needed: built from the bare literal, the string would end at the zero byte
    // and become "/tmp/a", an acceptable absolute path. With it the zero byte and the "b" after it
    // stay in the path.
    EXPECT_EQ(failure({std::string("/tmp/a\0b", 8)}), bad);
    EXPECT_EQ(failure({"/tmp"}, 0), bad);
}

TEST(RemovalMeasurement, SeparatesNestedPaths) {
    // "/a-b" starts with the letters of "/a" but lies beside it, so a prefix counts only when a
    // slash follows. It also sorts between "/a" and "/a/b", because '-' comes before '/' in byte
    // order, which would mislead a comparison of neighbours alone. The repeated "/a" vanishes
    // without becoming a nested entry, and "/a/b/c" is reported within the outermost root "/a",
    // not within "/a/b".
    auto selection = RemovalMeasurement::separateNested({"/a/b", "/a", "/a-b", "/a", "/a/b/c"});
    EXPECT_EQ(selection.roots, (std::vector<std::string>{"/a", "/a-b"}));
    ASSERT_EQ(selection.nested.size(), 2u);
    EXPECT_EQ(selection.nested[0], (LiveRemovalNestedPath{"/a/b", "/a"}));
    EXPECT_EQ(selection.nested[1], (LiveRemovalNestedPath{"/a/b/c", "/a"}));

    // The root folder is the special case of the slash rule: it already ends in a slash, so adding
    // another would give "//", which neither "/x" nor "/y/z" starts with.
    auto everything = RemovalMeasurement::separateNested({"/x", "/", "/y/z"});
    EXPECT_EQ(everything.roots, std::vector<std::string>{"/"});
    ASSERT_EQ(everything.nested.size(), 2u);
    EXPECT_EQ(everything.nested[0].within, "/");
}

TEST(RemovalMeasurement, CanonicalFormKeepsAChosenLink) {
    TempDir dir;
    dir.mkdir("real/inner");
    dir.symlink(dir.path("real"), "alias");
    // Here the link is a parent of the path, so it is resolved, and the trailing "/./" is dropped.
    EXPECT_EQ(RemovalMeasurement::canonicalPath(dir.path("alias") + "/inner/./"),
              dir.path("real/inner"));
    // Here the link is the last component and stays as it is, since removing a chosen link
    // concerns the link and not its target. The expectations also need a temporary root with no
    // link among its own parents, as that would be resolved too.
    EXPECT_EQ(RemovalMeasurement::canonicalPath(dir.path("alias")), dir.path("alias"));
    EXPECT_EQ(RemovalMeasurement::canonicalPath("/"), "/");
}

TEST(RemovalMeasurement, MeasuresFilesFoldersAndHardLinks) {
    TempDir dir;
    dir.writeSized("a/one", 10000);
    dir.writeSized("a/sub/two", 5000);
    dir.writeSized("b", 3000);
    dir.hardlink("a/one", "a/sub/one-again");  // both names inside /a
    dir.writeSized("shared", 7000);
    dir.hardlink("shared", "a/outside-name");  // one name outside the selection
    // Only blocks of files enter the expected sums. The blocks that the folders a and a/sub occupy
    // themselves are not part of any total.
    const int64_t one = allocated(dir.path("a/one"));
    const int64_t two = allocated(dir.path("a/sub/two"));
    const int64_t b = allocated(dir.path("b"));
    const int64_t shared = allocated(dir.path("shared"));

    // The results must not depend on the parallelism: the names of one hard-linked file sit in
    // different folders, and its bytes must be counted once whichever name is met first.
    for (int parallelism : {1, 4}) {
        // The third path is the first one written with "/.", so it folds into it and two measured
        // paths remain.
        LiveRemovalReport report =
            measure({dir.path("a"), dir.path("b"), dir.path("a") + "/."}, parallelism);
        ASSERT_EQ(report.paths.size(), 2u);
        EXPECT_EQ(report.paths[0].path, dir.path("a"));
        EXPECT_EQ(report.paths[0].kind, "folder");
        EXPECT_EQ(report.paths[1].kind, "file");
        // Files are counted by name and bytes by file. Folder a holds four names (one, sub/two,
        // sub/one-again and outside-name), but one and sub/one-again share their blocks, so the
        // size is one + two + shared. The blocks of shared stay on disk through the name outside
        // a, which moves them from the freed bytes to those held elsewhere.
        EXPECT_EQ(report.paths[0].totals.files, 4);
        EXPECT_EQ(report.paths[0].totals.sizeBytes, one + two + shared);
        EXPECT_EQ(report.paths[0].totals.freesBytes, one + two);
        EXPECT_EQ(report.paths[0].totals.heldElsewhereBytes, shared);
        EXPECT_EQ(report.paths[1].totals, (LiveRemovalTotals{1, b, b, 0, 0}));
        EXPECT_EQ(report.total.files, 5);
        EXPECT_EQ(report.total.freesBytes, one + two + b);
        EXPECT_EQ(report.total.uncertainBytes, 0);
        EXPECT_EQ(report.skippedEntries, 0);
        EXPECT_FALSE(report.incomplete);
        EXPECT_FALSE(report.cloneMetadata);  // ext4 and tmpfs share no blocks
        EXPECT_TRUE(report.missing.empty());
        EXPECT_EQ(report.warning, LiveRemovalReport::standardWarning());
        EXPECT_GE(report.elapsed, 0.0);
    }
}

// Two names of one file are two names, not one path reached twice: chosen
// together they release the file, one alone leaves it held by the other.
// A folder holding one name releases it with the other name chosen beside.
TEST(RemovalMeasurement, EveryNameOfAHardLinkedFileChosenReleasesIt) {
    TempDir dir;
    dir.writeSized("a.bin", 200000);
    dir.hardlink("a.bin", "b.bin");
    dir.writeSized("folder/one.bin", 50000);
    dir.hardlink("folder/one.bin", "other.bin");
    dir.writeSized("folder/plain", 3000);
    const int64_t file = allocated(dir.path("a.bin"));
    const int64_t one = allocated(dir.path("folder/one.bin"));
    const int64_t plain = allocated(dir.path("folder/plain"));
    // One choice of paths, relative to the temporary folder, with the totals expected for the
    // whole report and the number of paths that must be measured separately.
    struct Case {
        const char* what;
        std::vector<std::string> chosen;
        int64_t frees;
        int64_t heldElsewhere;
        size_t measured;
    };
    // In each row the freed and held bytes add up to the blocks of the distinct files reached. For
    // the folder alone that is plain + one: plain is freed, while one stays held by other.bin.
    // Adding other.bin moves one to the freed side without counting it twice.
    const Case cases[] = {
        {"both names of one file", {"a.bin", "b.bin"}, file, 0, 2},
        {"one name", {"a.bin"}, 0, file, 1},
        {"the other name", {"b.bin"}, 0, file, 1},
        {"a folder holding one name and the other name", {"folder", "other.bin"}, one + plain, 0, 2},
        {"the folder alone", {"folder"}, plain, one, 1},
        {"the name inside the folder and the other name", {"folder/one.bin", "other.bin"}, one, 0, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const std::string& relative : c.chosen) {
            // The measurement refuses relative paths, so the names of the case are made absolute
            // first.
            paths.push_back(dir.path(relative));
        }
        for (int parallelism : {1, 4}) {
            LiveRemovalReport report = measure(paths, parallelism);
            // The message reads nested.front(), which is valid because the streamed part runs only
            // when the expectation fails, and then the list is not empty.
            EXPECT_TRUE(report.nested.empty()) << c.what << ": " << report.nested.front().path;
            EXPECT_EQ(report.paths.size(), c.measured) << c.what;
            EXPECT_EQ(report.total.freesBytes, c.frees) << c.what;
            EXPECT_EQ(report.total.heldElsewhereBytes, c.heldElsewhere) << c.what;
            EXPECT_EQ(report.total.uncertainBytes, 0) << c.what;
            EXPECT_FALSE(report.incomplete) << c.what;
        }
    }
}

TEST(RemovalMeasurement, LinksMissingPathsAndNesting) {
    TempDir dir;
    dir.writeSized("target/file", 100);
    dir.symlink(dir.path("target"), "link");
    dir.mkdir("folder");
    dir.writeSized("folder/inner", 100);

    // A chosen link is not followed: target/file adds nothing to the totals, and the link itself
    // counts as one skipped entry.
    LiveRemovalReport linked = measure({dir.path("link")});
    EXPECT_EQ(linked.paths[0].kind, "unavailable");
    EXPECT_EQ(linked.paths[0].totals, LiveRemovalTotals{});
    EXPECT_EQ(linked.skippedEntries, 1);
    EXPECT_TRUE(linked.incomplete);

    // Missing paths still get their own entry in the report, so a caller can show each of them.
    // The missing list comes back in path order, although "nope" was given first.
    LiveRemovalReport gone = measure({dir.path("nope"), dir.path("also-nope")});
    ASSERT_EQ(gone.paths.size(), 2u);
    EXPECT_EQ(gone.missing, (std::vector<std::string>{dir.path("also-nope"), dir.path("nope")}));
    EXPECT_EQ(gone.paths[0].kind, "unavailable");
    EXPECT_EQ(gone.total, LiveRemovalTotals{});
    EXPECT_TRUE(gone.incomplete);

    // The inner path is given before the folder that holds it and is still the one set aside, so
    // the order of the choice does not matter. Its file is counted once, through the folder.
    LiveRemovalReport nested = measure({dir.path("folder/inner"), dir.path("folder")});
    ASSERT_EQ(nested.paths.size(), 1u);
    ASSERT_EQ(nested.nested.size(), 1u);
    EXPECT_EQ(nested.nested[0].within, dir.path("folder"));
    EXPECT_EQ(nested.total.files, 1);
}

TEST(RemovalMeasurement, SkipsExcludedSensitiveAndSpecialEntries) {
    TempDir dir;
    dir.writeSized("root/keep", 100);
    dir.writeSized("root/excluded/x", 100);
    dir.writeSized("root/.ssh/id", 100);
    dir.writeSized("root/.env", 100);
    dir.symlink("/etc", "root/link");
    // Nothing writes to this pipe, so a walk that opened it for reading in the usual blocking way
    // would wait forever. It has to be skipped by its type.
    ASSERT_EQ(::mkfifo(dir.path("root/pipe").c_str(), 0600), 0);

    // A skipped folder is one entry whatever it holds: excluded/x and .ssh/id add nothing to the
    // count, which is 5 and not 7.
    LiveRemovalReport report = measure({dir.path("root")}, 1, {dir.path("root/excluded")});
    EXPECT_EQ(report.total.files, 1);
    EXPECT_EQ(report.skippedEntries, 5);  // excluded, .ssh, .env, link, pipe
    EXPECT_TRUE(report.incomplete);

    // An exclusion also covers a path chosen below it, so the root itself is refused here before
    // any walk.
    LiveRemovalReport excludedRoot =
        measure({dir.path("root/excluded/x")}, 1, {dir.path("root/excluded")});
    EXPECT_EQ(excludedRoot.paths[0].kind, "unavailable");
    EXPECT_EQ(excludedRoot.skippedEntries, 1);
}

// A removal stops at the edge of its file system: a mounted tmpfs and a bind
// mount of a folder on the same device are each one skipped entry, and
// nothing below them is counted. Chosen itself, the bind mount frees nothing.
TEST(RemovalMeasurement, StopsAtRealMountPoints) {
    TempDir dir;
    dir.writeSized("root/kept", 100);
    dir.writeSized("source/inside", 10000);
    dir.mkdir("root/bound");
    dir.mkdir("root/memory");
    // The lambda gathers its findings as text, and the comparison happens outside once the
    // namespace is known to have worked. No value means that it could not be made, and the test is
    // skipped instead of failed.
    std::optional<std::string> seen = diskcore::test::inPrivateMountNamespace([&] {
        // A bind mount on the same file system keeps the device number of its source, so comparing
        // devices finds the tmpfs but not this one. If the walk entered it, source/inside would
        // show up as a second file.
        diskcore::test::bindMount(dir.path("source"), dir.path("root/bound"));
        diskcore::test::mountTmpfs(dir.path("root/memory"));
        std::ofstream(dir.path("root/memory/file")) << "m";
        std::string out;
        for (int parallelism : {1, 4}) {
            LiveRemovalReport report = measure({dir.path("root")}, parallelism);
            out += std::to_string(report.total.files) + " files, " + std::to_string(report.skippedEntries) +
                   " skipped, incomplete " + std::to_string(report.incomplete) + "; ";
            LiveRemovalReport inside = measure({dir.path("root/bound")}, parallelism);
            out += "inside " + std::to_string(inside.total.files) + " files, " +
                   std::to_string(inside.skippedEntries) + " skipped\n";
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    // One line for each parallelism. Of the three entries in root, kept is the one file, and bound
    // and memory are the two skipped.
    EXPECT_EQ(*seen,
              "1 files, 2 skipped, incomplete 1; inside 0 files, 1 skipped\n"
              "1 files, 2 skipped, incomplete 1; inside 0 files, 1 skipped\n");
}

// A root that is itself a mount point frees nothing (removing it would only
// unmount it) and makes the report incomplete; a folder chosen together with
// its bind mount, or with a path inside the bind mount, is measured once.
TEST(RemovalMeasurement, MountPointRootsAndBindMountsAreNotCountedTwice) {
    TempDir dir;
    dir.writeSized("source/inside", 10000);
    dir.writeSized("source/sub/more", 5000);
    dir.mkdir("bound");
    dir.mkdir("memory");
    std::optional<std::string> seen = diskcore::test::inPrivateMountNamespace([&] {
        diskcore::test::bindMount(dir.path("source"), dir.path("bound"));
        diskcore::test::mountTmpfs(dir.path("memory"));
        std::ofstream(dir.path("memory/file")) << std::string(5000, 'm');
        std::string out;
        auto line = [&](const std::vector<std::string>& paths) {
            LiveRemovalReport report = measure(paths);
            out += std::to_string(report.total.files) + " files, " +
                   std::to_string(report.skippedEntries) + " skipped, incomplete " +
                   std::to_string(report.incomplete) + ", nested";
            for (const auto& nested : report.nested) {
                // Cuts off the temporary root and the slash after it, so the text does not depend
                // on the random folder name. It needs each path to lie below that root: for a root
                // of 6 characters, "/tmp/x/bound" is cut at 7 and leaves "bound".
                out += " " + nested.path.substr(dir.root().size() + 1) + " in " +
                       nested.within.substr(dir.root().size() + 1);
            }
            out += "\n";
        };
        line({dir.path("memory")});
        line({dir.path("bound")});
        // In the next three choices the strings do not contain each other, so only the identity of
        // the folder or file shows the overlap. The report lists such a path as nested even when
        // it is the same object and not something below it, as with source/inside in bound/inside.
        line({dir.path("source"), dir.path("bound")});
        line({dir.path("source"), dir.path("bound/sub")});
        line({dir.path("bound/inside"), dir.path("source/inside")});
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "0 files, 1 skipped, incomplete 1, nested\n"
              "0 files, 1 skipped, incomplete 1, nested\n"
              "2 files, 0 skipped, incomplete 0, nested bound in source\n"
              "2 files, 0 skipped, incomplete 0, nested bound/sub in source\n"
              "1 files, 0 skipped, incomplete 0, nested source/inside in bound/inside\n");
}

// Through a bind mount the folder is one object (counted once) while two
// names of one file inside it stay two names; one name reached by both
// paths is one name. The bind mount itself frees nothing and holds nothing
// chosen beside it.
TEST(RemovalMeasurement, BindMountsFoldFoldersButNotTheNamesOfAFile) {
    TempDir dir;
    dir.writeSized("source/a.bin", 200000);
    dir.hardlink("source/a.bin", "source/b.bin");
    dir.mkdir("bound");
    const int64_t file = allocated(dir.path("source/a.bin"));
    std::optional<std::string> seen = diskcore::test::inPrivateMountNamespace([&] {
        diskcore::test::bindMount(dir.path("source"), dir.path("bound"));
        std::string out;
        auto line = [&](const std::vector<std::string>& relative) {
            std::vector<std::string> paths;
            for (const std::string& path : relative) {
                paths.push_back(dir.path(path));
            }
            LiveRemovalReport report = measure(paths);
            // The file's size on disk varies with the file system, so a value equal to it is
            // written as "the file". Any other amount appears as a number and breaks the
            // comparison.
            out += std::to_string(report.paths.size()) + " measured, frees " +
                   (report.total.freesBytes == file ? "the file" : std::to_string(report.total.freesBytes)) +
                   ", held " +
                   (report.total.heldElsewhereBytes == file ? "the file"
                                                            : std::to_string(report.total.heldElsewhereBytes)) +
                   ", nested";
            for (const auto& nested : report.nested) {
                out += " " + nested.path.substr(dir.root().size() + 1) + " in " +
                       nested.within.substr(dir.root().size() + 1);
            }
            out += "\n";
        };
        // The file has two names, and it is freed when both are chosen. The first line reaches
        // both through source, the second takes one name from each view. The third reaches a.bin
        // twice, which is one name of two, so the file stays held. In the last, bound frees
        // nothing, which leaves b.bin as the single chosen name.
        line({"source", "bound"});
        line({"bound/a.bin", "source/b.bin"});
        line({"bound/a.bin", "source/a.bin"});
        line({"bound", "source/b.bin"});
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "1 measured, frees the file, held 0, nested bound in source\n"
              "2 measured, frees the file, held 0, nested\n"
              "1 measured, frees 0, held the file, nested source/a.bin in bound/a.bin\n"
              "2 measured, frees 0, held the file, nested\n");
}

TEST(RemovalMeasurement, DepthLimitSkipsEachDeepFolderOnce) {
    TempDir dir;
    std::string relative = "deep";
    // Builds 200 levels below deep, well past the depth limit, while the path stays a few hundred
    // characters long, so the path length limit of the system does not interfere.
    for (int level = 0; level < 200; ++level) {
        relative += "/d";
    }
    dir.mkdir(relative);
    dir.writeSized(relative + "/bottom", 10);
    LiveRemovalReport report = measure({dir.path("deep")});
    EXPECT_EQ(report.skippedEntries, 1);  // the folder at depth 128; nothing below is read
    EXPECT_EQ(report.total.files, 0);
    EXPECT_TRUE(report.incomplete);
}

TEST(RemovalMeasurement, EntryLimitAndCancellation) {
    TempDir dir;
    dir.writeSized("folder/a", 10);
    dir.writeSized("file", 10);
    // A folder with a single file in it is already over a limit of 1.
    EXPECT_EQ(failure({dir.path("folder")}, 1),
              "The live measurement exceeded its entry limit. Choose fewer paths.");
    EXPECT_NO_THROW(measure({dir.path("file")}, 1, {}, 1));  // a single file is not counted

    // The token is cancelled before the call, and the measurement must throw instead of returning
    // a partial report, with one thread as with several.
    CancellationToken cancelled;
    cancelled.cancel();
    for (int parallelism : {1, 4}) {
        EXPECT_THROW(
            RemovalMeasurement::measure({dir.path("folder")}, {}, kLimit, cancelled, parallelism),
            CancelledError);
    }
}

TEST(RemovalMeasurement, ThreadsTheSystemRefusesLeaveTheWalkToTheOthers) {
    TempDir dir;
    // Sixty small files spread over six branches, each in a folder of its own, give several
    // threads something to share. The very first has size 0 and still counts as a file.
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 10; ++b) {
            dir.writeSized("tree/d" + std::to_string(a) + "/e" + std::to_string(b) + "/f", static_cast<size_t>(100 * (a + b)));
        }
    }
    // Done before the expected value is taken, so the limited and the unlimited runs measure the
    // tree in the same state.
    test::lendToThreadLimitedUser(dir.root());
    auto totals = [&] {
        const LiveRemovalReport report = measure({dir.path("tree")}, 4);
        // The text carries the incomplete mark too, so a branch lost with a refused thread would
        // show up even if the numbers happened to agree.
        return std::to_string(report.total.files) + " files, " + std::to_string(report.total.freesBytes) + " bytes" +
               (report.incomplete ? ", incomplete" : "");
    };
    const std::string expected = totals();
    // With 0 the calling thread has to finish the whole walk by itself; with 2 it gets some of the
    // help it asks for. Both must give the answer of the unlimited run.
    for (int extra : {0, 2}) {
        auto answer = test::withThreadLimit(extra, totals, 30);
        if (!answer) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        EXPECT_EQ(*answer, expected) << extra << " threads beside the caller";
    }
}
