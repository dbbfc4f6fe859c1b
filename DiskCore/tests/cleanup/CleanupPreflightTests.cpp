// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "diskcore/cleanup/CleanupPreflight.h"
#include "diskcore/cleanup/CleanupPreflightError.h"
#include "diskcore/duplicates/DiskAnalysisError.h"
#include "support/FakeProcessSources.h"
#include "support/FileHolder.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::FakeRunner;
using diskcore::test::FakeTable;
using diskcore::test::nodeAt;
using diskcore::test::scanFolder;
using diskcore::test::TempDir;

namespace {

using Acknowledged = std::map<int64_t, CleanupIncompleteReview>;

struct Preflight {
    FakeTable table;
    FakeRunner runner;
    Acknowledged acknowledged;
    std::vector<std::string> excluded;
    std::set<int64_t> regenerable;
    std::string home = "/nonexistent-home";
    CancellationToken cancel;

    void run(const std::vector<int64_t>& ids, const ScanResult& scan) const {
        CleanupActiveUse::Sources sources{table, runner, 1000, "/tmp"};
        CleanupPreflight::validate(ids, scan, acknowledged, excluded, regenerable, home, cancel,
                                   sources);
    }
    std::string refusal(const std::vector<int64_t>& ids, const ScanResult& scan) const {
        try {
            run(ids, scan);
        } catch (const EngineError& error) {
            return error.message();
        }
        return "";
    }
};

void setModified(const std::string& path, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(CleanupPreflight, SelectionRules) {
    TempDir dir;
    dir.write("a/b/file", "x");
    dir.write("a/bc/file", "x");
    const ScanResult scan = scanFolder(dir.root());
    const int64_t b = nodeAt(scan, dir.path("a/b"));
    const int64_t bFile = nodeAt(scan, dir.path("a/b/file"));
    const int64_t bc = nodeAt(scan, dir.path("a/bc"));
    const auto count = static_cast<int64_t>(scan.nodes.size());
    Preflight preflight;

    ScanResult nowhere;
    nowhere.rootPath = "/does/not/exist";
    EXPECT_EQ(preflight.refusal({}, nowhere), "");
    EXPECT_EQ(preflight.table.walks, 0);  // nothing was looked at

    EXPECT_EQ(preflight.refusal({b, b}, scan), "Cleanup candidates " + std::to_string(b) + " and " +
                                                   std::to_string(b) +
                                                   " overlap. Select only one parent path.");
    EXPECT_EQ(preflight.refusal({0}, scan), "The scan root (node 0) cannot be staged for cleanup.");
    EXPECT_EQ(preflight.refusal({count}, scan),
              "Cleanup candidate " + std::to_string(count) + " is not present in the scan.");
    EXPECT_EQ(preflight.refusal({-1}, scan), "Cleanup candidate -1 is not present in the scan.");
    EXPECT_EQ(preflight.refusal({bFile, b}, scan), "Cleanup candidates " + std::to_string(bFile) +
                                                       " and " + std::to_string(b) +
                                                       " overlap. Select only one parent path.");
    EXPECT_EQ(preflight.refusal({b, bFile}, scan), "Cleanup candidates " + std::to_string(b) +
                                                       " and " + std::to_string(bFile) +
                                                       " overlap. Select only one parent path.");
    EXPECT_EQ(preflight.refusal({b, bc}, scan), "");  // siblings by name prefix only
    EXPECT_EQ(preflight.table.walks, 1);

    try {
        preflight.run({0}, scan);
        FAIL();
    } catch (const CleanupPreflightError& error) {
        EXPECT_EQ(error.kind(), CleanupPreflightError::Case::rootNode);
        EXPECT_EQ(error.domain(), "CleanupPreflightError");
    }
}

TEST(CleanupPreflight, ExclusionsToolsAndCleanerRules) {
    TempDir dir;
    dir.write("work/keep/x", "x");
    dir.write("home/.cache/uv/wheel", "x");
    dir.write("home/.marrowby/config.json", "{}");
    const ScanResult scan = scanFolder(dir.root());
    Preflight preflight;
    preflight.home = dir.path("home");
    preflight.excluded = {dir.path("work/keep")};

    EXPECT_EQ(preflight.refusal({nodeAt(scan, dir.path("work"))}, scan),
              "work is excluded or contains an excluded folder. Remove the exclusion in Settings "
              "before reviewing "
              "cleanup again.");
    EXPECT_EQ(preflight.refusal({nodeAt(scan, dir.path("home/.cache/uv"))}, scan),
              "Refusing unsafe path " + dir.path("home/.cache/uv") +
                  ": Use uv cache clean in Vorodozev Orivuver \u2192 Package-manager cleanup. "
                  "Direct removal bypasses "
                  "the tool\u2019s cache lock.");
    EXPECT_EQ(preflight.refusal({nodeAt(scan, dir.path("home/.marrowby"))}, scan),
              "Keep Marrowby\u2019s configuration and credentials. Review its recognized data "
              "entries in Vorodozev "
              "Orivuver instead of removing the whole tool folder.");
    // A staged folder that holds a tool folder is refused by its rescan.
    preflight.home = "/nonexistent-home";
    EXPECT_EQ(preflight.refusal({nodeAt(scan, dir.path("home"))}, scan),
              "Keep Marrowby\u2019s configuration and credentials. Review its recognized data "
              "entries in Vorodozev "
              "Orivuver instead of removing the whole tool folder.");
}

TEST(CleanupPreflight, RescanFindsEveryChangeBelowTheStagedFolder) {
    TempDir dir;
    dir.write("staged/sub/a", "one");
    dir.write("staged/sub/b", "two");
    dir.mkdir("staged/other");
    dir.write("direct/x", "x");
    const ScanResult scan = scanFolder(dir.root());
    const int64_t staged = nodeAt(scan, dir.path("staged"));
    // Changes deeper down keep the staged folder's own time; these keep the
    // subfolders' times too, so only the records can tell.
    auto timeOf = [&](const std::string& relative) {
        struct stat st {};
        ::lstat(dir.path(relative).c_str(), &st);
        return st.st_mtim;
    };
    const timespec subTime = timeOf("staged/sub");
    const timespec otherTime = timeOf("staged/other");
    auto restore = [&](const std::string& relative, timespec when) {
        timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    Preflight preflight;
    EXPECT_EQ(preflight.refusal({staged}, scan), "");

    dir.write("direct/new", "x");
    EXPECT_EQ(preflight.refusal({nodeAt(scan, dir.path("direct"))}, scan),
              "File changed while it was being inspected: " + dir.path("direct"));

    dir.write("staged/sub/added", "x");
    restore("staged/sub", subTime);
    dir.write("staged/other/zz", "x");
    restore("staged/other", otherTime);
    EXPECT_EQ(preflight.refusal({staged}, scan), "The cleanup candidate changed: other/zz.");
    ::unlink(dir.path("staged/other/zz").c_str());
    restore("staged/other", otherTime);
    EXPECT_EQ(preflight.refusal({staged}, scan), "The cleanup candidate changed: sub/added.");

    ::unlink(dir.path("staged/sub/added").c_str());
    ::unlink(dir.path("staged/sub/a").c_str());
    restore("staged/sub", subTime);
    EXPECT_EQ(preflight.refusal({staged}, scan), "The cleanup candidate changed: missing sub/a.");

    dir.write("staged/sub/a", "one but longer");
    restore("staged/sub", subTime);
    EXPECT_EQ(preflight.refusal({staged}, scan), "The cleanup candidate changed: sub/a.");
}

TEST(CleanupPreflight, SubfolderTimeChangeIsAChange) {
    TempDir dir;
    dir.write("staged/sub/a", "x");
    const ScanResult scan = scanFolder(dir.root());
    setModified(dir.path("staged/sub"), 1000);
    Preflight preflight;
    EXPECT_EQ(preflight.refusal({nodeAt(scan, dir.path("staged"))}, scan),
              "The cleanup candidate changed: sub.");
}

TEST(CleanupPreflight, ConfirmedDependencyFoldersSkipTheRescanNotTheFinalCheck) {
    TempDir dir;
    dir.write("web/package.json", "{}");
    dir.write("web/node_modules/left-pad/index.js", "x");
    const ScanResult scan = scanFolder(dir.root());
    const int64_t modules = nodeAt(scan, dir.path("web/node_modules"));
    Preflight preflight;
    preflight.regenerable = {modules};

    dir.write("web/node_modules/new-package/index.js", "x");  // changes the folder's time
    EXPECT_EQ(preflight.refusal({modules}, scan), "");
    preflight.regenerable.clear();
    EXPECT_EQ(preflight.refusal({modules}, scan),
              "File changed while it was being inspected: " + dir.path("web/node_modules"));

    // The last pass still runs: a folder replaced while the checks ran is refused.
    preflight.regenerable = {modules};
    preflight.table.uses.clear();
    ASSERT_EQ(::rename(dir.path("web/node_modules").c_str(), dir.path("web/old").c_str()), 0);
    dir.mkdir("web/node_modules");
    EXPECT_EQ(preflight.refusal({modules}, scan),
              "File changed while it was being inspected: " + dir.path("web/node_modules"));
}

TEST(CleanupPreflight, IncompleteRescansNeedTheOwnersAcknowledgement) {
    TempDir dir;
    dir.write("proj/CMakeLists.txt", "");
    dir.write("proj/build/out.o", "x");
    dir.write("proj/build/.env", "SECRET=1");  // the scanner never reads it
    const ScanResult scan = scanFolder(dir.root());
    const int64_t build = nodeAt(scan, dir.path("proj/build"));
    Preflight preflight;
    preflight.regenerable = {build};  // rebuildable: the tree may change, the rescan still runs

    std::optional<CleanupIncompleteReview> review;
    try {
        preflight.run({build}, scan);
        FAIL();
    } catch (const CleanupPreflightError& error) {
        EXPECT_EQ(error.kind(), CleanupPreflightError::Case::incompleteRescan);
        EXPECT_EQ(error.message(),
                  "build contains 1 excluded or unreadable item. Review the skipped locations "
                  "before continuing.");
        review = error.review();
    }
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->canAcknowledge);
    EXPECT_EQ(review->details, std::vector<std::string>{".env: excluded by sensitive path policy"});

    preflight.acknowledged[build] = *review;
    EXPECT_EQ(preflight.refusal({build}, scan), "");

    dir.write("proj/build/.env.local", "SECRET=2");
    EXPECT_EQ(preflight.refusal({build}, scan),
              "build contains 2 excluded or unreadable items. Review the skipped locations before "
              "continuing.");
}

TEST(CleanupPreflight, InUseAndToolDataFoundByTheRescan) {
    TempDir dir;
    dir.write("home/.loomtrail/bin/loomtrail", "binary");
    dir.write("staged/held.log", "x");
    const ScanResult scan = scanFolder(dir.root());
    Preflight preflight;
    preflight.table.programs = {{77, "/usr/local/bin/loomtrail"}};
    EXPECT_EQ(preflight.refusal({nodeAt(scan, dir.path("home/.loomtrail/bin"))}, scan),
              "Quit loomTrail\u2019s owning tool (PID 77) before cleanup, even when its data files "
              "are currently "
              "closed.");

    // A real child process holding a file open below the staged folder.
    const std::string held = dir.path("staged/held.log");
    std::optional<test::FileHolder> holder(std::in_place, held);
    const pid_t child = holder->pid();
    std::string message;
    try {
        CleanupPreflight::validate({nodeAt(scan, dir.path("staged"))}, scan, {}, {}, {},
                                   dir.path("home"), CancellationToken());
    } catch (const EngineError& error) {
        message = error.message();
    }
    holder.reset();
    EXPECT_EQ(message.rfind("staged is in use by ", 0), 0u) << message;
    EXPECT_NE(
        message.find(" (PID " + std::to_string(child) + "). Quit that process before cleanup."),
        std::string::npos)
        << message;
}

TEST(CleanupPreflight, CancellationEndsTheCheck) {
    TempDir dir;
    dir.write("staged/x", "x");
    const ScanResult scan = scanFolder(dir.root());
    Preflight preflight;
    preflight.cancel.cancel();
    EXPECT_THROW(preflight.run({nodeAt(scan, dir.path("staged"))}, scan), CancelledError);
    EXPECT_THROW(preflight.run({}, scan), CancelledError);
    EXPECT_EQ(preflight.table.walks, 0);
}

// A batch preflight gives each item the answer its own preflight gives, and
// walks the process table once for all of them; a failed walk is not kept,
// so each item that reaches its in-use check tries again and is refused.
TEST(CleanupPreflight, EachItemOfABatchIsCheckedOnItsOwnWithOneWalk) {
    TempDir dir;
    for (const char* name : {"keep/a", "keep/b", "grow", "gone", "held", "excluded/x", "tree/sub/file"}) {
        dir.write(name, "x");
    }
    const ScanResult scan = scanFolder(dir.root());
    std::vector<int64_t> ids;
    for (const char* name : {"keep/a", "grow", "gone", "held", "excluded/x", "tree", "keep/b"}) {
        ids.push_back(nodeAt(scan, dir.path(name)));
    }
    dir.write("grow", "xx");
    ASSERT_EQ(::unlink(dir.path("gone").c_str()), 0);
    dir.write("tree/sub/added", "x");
    Preflight preflight;
    preflight.excluded = {dir.path("excluded")};
    preflight.table.uses = {{31, "editor", dir.path("held"), {}}};

    std::vector<std::string> alone;
    for (int64_t id : ids) {
        alone.push_back(preflight.refusal({id}, scan));
    }
    EXPECT_EQ(alone.front(), "");
    EXPECT_EQ(alone.back(), "");
    EXPECT_EQ(alone[3], "held is in use by editor (PID 31). Quit that process before cleanup.");
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "unreadable process table" : "readable process table");
        preflight.table.broken = broken;
        preflight.table.walks = 0;
        CleanupActiveUse::Sources sources{preflight.table, preflight.runner, 1000, "/tmp"};
        const auto failures = CleanupPreflight::validateEach(ids, scan, {}, preflight.excluded, {},
                                                             preflight.home, preflight.cancel, sources);
        ASSERT_EQ(failures.size(), ids.size());
        for (size_t at = 0; at < ids.size(); ++at) {
            std::string message;
            try {
                if (failures[at]) {
                    std::rethrow_exception(failures[at]);
                }
            } catch (const EngineError& error) {
                message = error.message();
            }
            const bool reachesInUse = alone[at].empty() || at == 3;
            EXPECT_EQ(message, broken && reachesInUse ? "The current-use check could not finish completely. Nothing "
                                                        "was approved for cleanup; keep these items and try again."
                                                      : alone[at])
                << at;
        }
        EXPECT_EQ(preflight.table.walks, broken ? 3 : 1);
    }
    preflight.cancel.cancel();
    EXPECT_THROW(CleanupPreflight::validateEach(ids, scan, {}, {}, {}, preflight.home, preflight.cancel,
                                                CleanupActiveUse::Sources{preflight.table, preflight.runner, 1000, "/tmp"}),
                 CancelledError);
}
