// SPDX-License-Identifier: MIT
// Locating the package tools and running one tool's own cleaner through the
// explorer model, with fake tools in the temporary home's ~/.local/bin.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ModelTestSupport.h"
#include "diskcore/developer/PackageCacheCleanerError.h"
#include "model/developer/PackageCachesModel.h"
#include "support/SecondAccount.h"

namespace zizarer {
namespace {

using Kind = PackageCacheTool::Kind;

// A file that cannot be opened reads as empty text, which the callers rely on: liveMembers skips
// such an entry, and the cancel test polls a pid file that may not exist yet.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Processes of group `group` that still run (zombies waiting for a parent
// that is not ours do not count).
int liveMembers(pid_t group) {
    // Walks every entry of /proc. Entries without a readable stat file give empty text, so no
    // closing bracket is found and they are skipped, as is a process that ends during the walk.
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = readAll(entry.path().string() + "/stat");
        // The command name stands in brackets and may itself hold spaces or brackets, so the
        // fields are counted from the last closing bracket.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // Skips the bracket and the space after it. For "7 (sh) S 1 7" the stream starts at "S 1
        // 7": state S, parent 1, group 7.
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        long parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        live += processGroup == group && state != 'Z' ? 1 : 0;
    }
    return live;
}

// Each test writes fake tools as shell scripts, drives the model with them, and judges by the
// files they leave whether a cleaner ran.
class PackageCacheCleaningTest : public test::ModelTest {
protected:
    PackageCacheCleaningTest() {
        home = services.home;
        bin = temp.make("home/.local/bin");
        cache = temp.make("home/.npm");
        marker = temp.path() + "/cleaner-ran";
        queries = temp.path() + "/queries";
        // Only the fake tools count: the system's own stay out of the rows.
        services.isExecutableFile = [bin = bin](const std::string& path) {
            struct stat st {};
            // rfind from position 0 can match only at the start, so this is a prefix test. stat
            // follows links, so a link in the folder counts when it leads to a regular file.
            return path.rfind(bin + "/", 0) == 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   ::access(path.c_str(), X_OK) == 0;
        };
    }

    // A fake tool whose cache query prints the first line of `<temp>/cache-of-NAME`
    // (so a test can move the cache between the review and the run) and
    // whose other commands run `cleaner`.
    void tool(const std::string& name, const std::string& cleaner, const std::string& cachePath) {
        // The temporary stream closes at the end of this statement, so the path is on disk before
        // any script reads it.
        std::ofstream(temp.path() + "/cache-of-" + name) << cachePath << "\n";
        const std::string path = bin + "/" + name;
        std::ofstream script(path);
        // The shell joins the arguments with spaces and compares them with the known queries. A
        // query adds one q line to the queries file, prints the cache path and exits, so the
        // cleaner text below is reached only by other commands.
        script << "#!/bin/sh\n"
               << "case \"$*\" in\n"
               << "  'config get cache'|'--cache'|'cache dir'|'store path') echo q >> '" << queries << "';"
               << " head -n 1 '" << temp.path() << "/cache-of-" << name << "'; exit 0;;\n"
               << "esac\n"
               << cleaner << "\n";
        // Closed before the script is used: the text must be flushed, and Linux refuses to execute
        // a file that is still open for writing.
        script.close();
        ::chmod(path.c_str(), 0755);
    }

    // Runs the cleaner of `kind` on `cachePath` and waits until the model
    // is idle again.
    void clean(Kind kind, const std::string& cachePath) {
        PackageCacheTool t(kind);
        // The path passed here stands for the one the user reviewed. The fake tool reports its own
        // from the cache-of file, and a test can make the two differ.
        model().feature<PackageCachesModel>().cleanPackageCache(t, bin + "/" + std::string(t.executableName()), cachePath);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(test::waitUntil([&] { return !model().busy(); }));
        model().waitForWorkers();
        settle();
    }

    // The marker appears only when a cleaner's own commands run, so its absence shows that nothing
    // was cleaned. The queries file has one line for each cache query.
    std::string home, bin, cache, marker, queries;
};

// Both runs use the same model, so the second one also shows that an already listed cache is not
// added again.
TEST_F(PackageCacheCleaningTest, ACleanerRunsReportsItsOutputAndAddsTheCacheOnce) {
    struct Case {
        int status;
        std::string noticeStart;
    };
    // A failing status is reported in the notice but is otherwise treated like success: the
    // progress text and the path to refresh are the same.
    const Case cases[] = {
        {0, "npm cache clean --force finished. Measure again to update sizes; partial cleanup is possible.\n"},
        {1, "npm cache clean --force exited with status 1. Measure again to update sizes; partial cleanup is "
            "possible.\n"},
    };
    for (const auto& c : cases) {
        ::unlink(marker.c_str());
        // The script prints its working directory and then a line on standard error. With status 1
        // the expected notice is the status sentence, the home path, and "npm warn: done", so the
        // test covers the folder the cleaner starts in and both output streams.
        tool("npm", "touch '" + marker + "'; echo \"$PWD\"; echo 'npm warn: done' >&2; exit " + std::to_string(c.status),
             cache);
        clean(Kind::npm, cache);
        EXPECT_TRUE(exists(marker));
        ASSERT_TRUE(model().feature<PackageCachesModel>().cacheCommandNotice());
        EXPECT_EQ(*model().feature<PackageCachesModel>().cacheCommandNotice(), c.noticeStart + home + "\nnpm warn: done\n");
        EXPECT_EQ(model().progress(), "Package cleanup finished · Measure again for current totals");
    }
    EXPECT_EQ(model().cleanupRefreshPaths(), std::vector<std::string>{cache}) << "once, whatever the status";
}

// Each case passes the reviewed cache to the model but changes something first, so the run has to
// be refused with its own sentence, without a marker and without a path to refresh.
TEST_F(PackageCacheCleaningTest, RefusalsDuringTheRunLeaveTheCacheAlone) {
    struct Case {
        const char* name;
        Kind kind;
        std::function<void()> prepare;
        std::string notice;
    };
    // A real folder, so the refusal comes from the path being different and not from a missing
    // folder.
    const std::string other = temp.make("home/elsewhere");
    const std::string prefix = temp.make("home/linuxbrew");
    // The prepare steps run inside the loop, after the tool is written. The first overwrites what
    // the fake npm reports, while the cleaner is still started with the old path.
    const Case cases[] = {
        {"the cache moved", Kind::npm,
         [&] { std::ofstream(temp.path() + "/cache-of-npm") << other << "\n"; },
         "The cache location or exclusions changed. Refresh tools and review again."},
        {"the prefix holds an excluded folder", Kind::brew,
         [&] { model().setExcludedFolders({prefix + "/Cellar"}, testSeam()); },
         "Homebrew’s installed prefix could not be checked or contains an excluded folder. Its cleaner was not run."},
        {"a relative temporary scope", Kind::brew,
         [&] {
             // The model is dropped and built again after the variable changes, so that it starts
             // out with the relative path.
             services.environment["HOMEBREW_TEMP"] = "tmp";
             m_model.reset();
             model();
         },
         "Homebrew’s logs or temporary cleanup scope contains an excluded folder. Its cleaner was not run."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so that no notice or refresh path carries over from the one
        // before.
        m_model.reset();
        // Homebrew's scopes away from the temporary folder that holds the
        // excluded prefix.
        services.environment = {{"HOMEBREW_TEMP", temp.make("brew-temp")}, {"HOMEBREW_LOGS", temp.make("brew-logs")}};
        const std::string name(PackageCacheTool(c.kind).executableName());
        // The prefix question is not among the cache queries, so it reaches this text. It exits
        // before the touch, so asking for the prefix leaves no marker.
        tool(name,
             "if [ \"$1\" = --prefix ]; then echo '" + prefix + "'; exit 0; fi\ntouch '" + marker + "'", cache);
        // Has to come before the prepare step, or it would wipe the exclusion that the second case
        // sets.
        model().setExcludedFolders({}, testSeam());  // the settings outlive a model
        c.prepare();
        clean(c.kind, cache);
        EXPECT_FALSE(exists(marker));
        EXPECT_EQ(model().feature<PackageCachesModel>().cacheCommandNotice(), c.notice);
        EXPECT_TRUE(model().cleanupRefreshPaths().empty());
    }
}

// packageCleanerBlocker gives the sentence for the sheet, while cleanPackageCache under the same
// guard does nothing and sets no notice.
TEST_F(PackageCacheCleaningTest, TheSheetNamesTheFirstGuardAndTheModelStaysSilent) {
    tool("npm", "touch '" + marker + "'", cache);
    struct Case {
        const char* name;
        std::function<void()> hold;
        std::function<void()> release;
        std::string sentence;
    };
    // In the last case only a folder inside the cache is excluded, and that is enough to block the
    // whole cache.
    const Case cases[] = {
        {"a scan or storage work", [&] { model().setBusy(true, testSeam()); },
         [&] { model().setBusy(false, testSeam()); }, "Another task is running; wait for it to finish."},
        {"a snapshot job", [&] { model().setSnapshotBusy(true, testSeam()); },
         [&] { model().setSnapshotBusy(false, testSeam()); },
         "Another task is running; wait for it to finish."},
        {"staged items", [&] { model().setStaged({1}, testSeam()); },
         [&] { model().setStaged({}, testSeam()); },
         "Items are waiting in the cleanup review; review or clear them first."},
        {"an excluded cache", [&] { model().setExcludedFolders({cache + "/_cacache"}, testSeam()); },
         [&] { model().setExcludedFolders({}, testSeam()); }, "This cache is now excluded in Settings."},
    };
    // Without a guard there is no sentence, so those in the loop come from the hold step.
    EXPECT_EQ(model().feature<PackageCachesModel>().packageCleanerBlocker(cache), std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        EXPECT_EQ(model().feature<PackageCachesModel>().packageCleanerBlocker(cache), c.sentence);
        model().feature<PackageCachesModel>().cleanPackageCache(Kind::npm, bin + "/npm", cache);
        model().waitForWorkers();
        settle();
        EXPECT_FALSE(exists(marker));
        EXPECT_EQ(model().feature<PackageCachesModel>().cacheCommandNotice(), std::nullopt);
        // Lifted before the next case, since a guard still held could be named in place of the one
        // under test.
        c.release();
    }
    // Two guards at once: the first in order is named.
    model().setBusy(true, testSeam());
    // Busy comes before staged items, so its sentence is expected although both guards hold.
    model().setStaged({1}, testSeam());
    EXPECT_EQ(model().feature<PackageCachesModel>().packageCleanerBlocker(cache), "Another task is running; wait for it to finish.");
    model().setBusy(false, testSeam());
}

TEST_F(PackageCacheCleaningTest, CancelStopsACleanerThatIgnoresTerminate) {
    const std::string pidFile = temp.path() + "/pid";
    // The shell ignores the terminate signal, and the sleep it starts inherits that. The touch
    // after the wait would run only if the shell outlived the cancel.
    tool("npm", "trap '' TERM; echo $$ > '" + pidFile + "'; sleep 30 & wait; touch '" + marker + "'", cache);
    model().feature<PackageCachesModel>().cleanPackageCache(Kind::npm, bin + "/npm", cache);
    // Waits until the script has written its pid, which it does after setting the trap; an earlier
    // cancel would not test a cleaner that ignores the signal.
    ASSERT_TRUE(test::waitUntil([&] { return !readAll(pidFile).empty(); }));
    // The shell's pid serves as the group number, which holds because the cleaner is expected to
    // lead its own process group.
    const pid_t group = static_cast<pid_t>(std::stol(readAll(pidFile)));
    model().cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !model().busy(); }));
    EXPECT_EQ(model().feature<PackageCachesModel>().cacheCommandNotice(), "Cleaner stopped. Cleanup may be partial; measure the cache again.");
    EXPECT_EQ(liveMembers(group), 0) << "the cleaner's whole process group is gone";
    EXPECT_FALSE(exists(marker));
    // Unlike a cleaner that exits by itself with any tested status, a stopped one adds no path to
    // refresh.
    EXPECT_TRUE(model().cleanupRefreshPaths().empty());
}

TEST_F(PackageCacheCleaningTest, LocatingListsSixRowsAndNamesWhyACacheIsMissing) {
    // Three tools exist, each for a different result: npm has a usable cache, uv reports one below
    // an excluded folder, and pnpm prints a relative path. The other three stay missing.
    tool("npm", "exit 0", cache);
    tool("uv", "exit 0", temp.make("home/.cache/uv"));
    tool("pnpm", "exit 0", "relative/store");
    model().setExcludedFolders({home + "/.cache"}, testSeam());
    auto& caches = model().feature<PackageCachesModel>();
    caches.refresh();
    caches.refresh();  // a second press while the first runs starts nothing
    ASSERT_TRUE(test::waitUntil([&] { return !caches.locations().loading; }));
    const auto& rows = caches.locations().value;
    ASSERT_EQ(rows.size(), 6u);
    const std::string missing = "Tool not found in standard locations or PATH";
    // The pairs are in the order the rows must have, which the loop below checks by index.
    const std::pair<Kind, std::string> notes[] = {
        {Kind::yarn, missing}, {Kind::uv, "Cache excluded in Settings"}, {Kind::npm, ""},
        {Kind::brew, missing}, {Kind::pip, missing},
        {Kind::pnpm, diskcore::PackageCacheCleanerError::noAbsoluteCacheDirectory().message()},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].tool.kind(), notes[i].first);
        EXPECT_EQ(rows[i].note, notes[i].second) << rows[i].tool.rawValue();
        // A row has a cache exactly when its note is empty, here only npm. The excluded uv cache
        // is withheld and not just marked.
        EXPECT_EQ(rows[i].cache.has_value(), notes[i].second.empty());
    }
    EXPECT_EQ(rows[2].cache, cache);
    EXPECT_EQ(readAll(queries), "q\nq\nq\n") << "one locating pass: three tools asked once each";
}

// Showing the page asks every located tool for its cache: a copy in
// another account's Homebrew prefix is never asked (it would run as the
// owner), and its row says which copy was passed over and why.
TEST_F(PackageCacheCleaningTest, LocatingNeverRunsAToolInAnotherAccountsPrefix) {
    diskcore::test::SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    const std::string prefix = temp.make("linuxbrew");
    const std::string theirs = temp.make("linuxbrew/bin");
    // This script touches the marker whatever its arguments are, so even a plain cache query would
    // leave a trace.
    std::ofstream(theirs + "/npm") << "#!/bin/sh\ntouch '" << marker << "'\necho '" << cache << "'\n";
    ASSERT_EQ(::chmod((theirs + "/npm").c_str(), 0755), 0);
    // Only the prefix changes owner; the bin folder and the script keep theirs. The tool is
    // therefore passed over because of a folder further up its path.
    ASSERT_EQ(::chown(prefix.c_str(), other.uid(), other.gid()), 0);
    services.environment["PATH"] = theirs;
    // Replaces the fixture's check, so this copy is the only executable the lookup can find.
    services.isExecutableFile = [theirs](const std::string& path) { return path == theirs + "/npm"; };
    auto& caches = model().feature<PackageCachesModel>();
    caches.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !caches.locations().loading; }));
    EXPECT_FALSE(exists(marker)) << "the other account's npm ran as the owner";
    const auto& rows = caches.locations().value;
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2].tool.kind(), Kind::npm);
    EXPECT_EQ(rows[2].executable, std::nullopt);
    EXPECT_EQ(rows[2].note, "Tool not found in standard locations or PATH");
    EXPECT_EQ(rows[2].skipped, "Skipped " + theirs + "/npm: the folder " + prefix +
                                   " on the way belongs to another account.");
}

}  // namespace
}  // namespace zizarer
