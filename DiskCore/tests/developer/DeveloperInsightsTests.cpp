// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/foundation/Error.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

namespace {

using C = DeveloperCategory;

// Builds small in-memory folder trees, runs the analysis on them and checks which category claims
// which files, under which root node and with what totals. Most tests follow one path: fill a
// ScanTreeBuilder, build the scan, analyze it at a fixed time, drop the groups without files, then
// compare what is left. Classification depends on names, on neighbours and on the absolute path of
// the scanned folder, so the builder's root path is part of the input. The time is a constant, so
// file ages don't depend on the day the tests run. The tests that depend on environment variables
// change them through a scope guard that puts the old value back.
const Date kNow = Date::fromUnix(1'750'000'000);  // mid-June 2025

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedEnvironment {
public:
    // Copies the old value into a string before set() runs, since the pointer from getenv may stop
    // being valid once the environment changes.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
        }
        set(value);
    }
    // Restores the value found at construction, however often set() was called in between. A
    // variable that did not exist then is removed again, not left behind as an empty one.
    ~ScopedEnvironment() { set(m_previous ? m_previous->c_str() : nullptr); }
    // A copy would restore the variable a second time, possibly while the first guard is still in
    // scope.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Can be called repeatedly within the scope, as RelocatedCacheHome does for its rows; it
    // leaves m_previous alone. Null removes the variable, which differs from setting it to an
    // empty string.
    void set(const char* value) {
        if (value) {
            setenv(m_name.c_str(), value, 1);
        } else {
            unsetenv(m_name.c_str());
        }
        // Makes the C library reread TZ, so that local time conversions follow a changed zone at
        // once. For other variables the call changes nothing.
        tzset();
    }

private:
    std::string m_name;
    // Empty means the variable was not set, while an engaged empty string means it was set to
    // nothing.
    std::optional<std::string> m_previous;
};

// analyze() returns a group for each of the fifteen categories even when nothing matched, so tests
// that expect one match filter first. The order of the remaining groups is kept.
std::vector<DeveloperGroup> nonEmpty(const std::vector<DeveloperGroup>& groups) {
    std::vector<DeveloperGroup> out;
    for (const DeveloperGroup& group : groups) {
        if (group.fileCount > 0) {
            out.push_back(group);
        }
    }
    return out;
}

// One classification case: the files to create (relative to the scanned
// folder), and the only category that may hold files, with its one root.
struct Case {
    std::string label;
    std::vector<std::string> files;
    // No value means that no category may claim a file; expectCase then ignores root and
    // files_counted.
    std::optional<C> category;
    std::string root;
    // Can be smaller than the number of files created: the Marrowby row creates two files, but
    // just the one under .marrowby/store counts.
    int64_t files_counted = 1;
};

// Runs one row from tree to result. Requiring exactly one non-empty group also proves that no
// second category claimed a file of the same tree.
void expectCase(const Case& c, const std::string& rootPath = "/home/u") {
    SCOPED_TRACE(c.label);
    ScanTreeBuilder tree(rootPath);
    for (const std::string& path : c.files) {
        tree.file(path);
    }
    const ScanResult scan = tree.build();
    const auto groups = nonEmpty(DeveloperInsights::analyze(scan, kNow, {}));
    if (!c.category) {
        // The streamed text is evaluated only when the check fails, so front() is not reached on
        // an empty list.
        EXPECT_TRUE(groups.empty()) << "classified as " << rawValue(groups.front().category);
        return;
    }
    // Leaves this helper before groups[0] is read if the count is wrong. The caller's loop still
    // goes on to its next row.
    ASSERT_EQ(groups.size(), 1u);
    // Compares the text names, so a failure prints readable categories.
    EXPECT_EQ(rawValue(groups[0].category), rawValue(*c.category));
    EXPECT_EQ(groups[0].rootIDs, std::vector<int64_t>{tree.id(c.root)})
        << "expected root " << c.root;
    EXPECT_EQ(groups[0].fileCount, c.files_counted);
}

}  // namespace

// Pairs many matches with near misses, so that a rule that grows too wide fails too. For a folder
// rule the expected root is the outermost claimed folder: in
// proj/node_modules/a/node_modules/b/index.js that is proj/node_modules, and the file counts once.
// For a file rule, such as a session or an installer, the root is the file itself. Rows with two
// matching rules fix the precedence: tmp/z.txt is temporary, but tmp/a.iso is an installer.
TEST(DeveloperInsights, SubtreeAndFileRules) {
    // Some folders count just because of a neighbour: vendor needs composer.json beside it, and
    // bin needs a project file. Those rows therefore create the neighbour as well, which belongs
    // to no group, so the expected count stays at 1.
    const std::vector<Case> cases = {
        {"nested node_modules count once", {"proj/node_modules/a/node_modules/b/index.js"},
         C::nodeModules, "proj/node_modules"},
        {"vendor beside composer.json", {"proj/composer.json", "proj/vendor/x.php"},
         C::installedModules, "proj/vendor"},
        {"vendor alone", {"proj/vendor/x.php"}, std::nullopt, ""},
        {"Pods beside Podfile", {"proj/Podfile", "proj/Pods/a.h"}, C::installedModules, "proj/Pods"},
        {"vendor/bundle beside Gemfile", {"proj/Gemfile", "proj/vendor/bundle/g.rb"},
         C::installedModules, "proj/vendor/bundle"},
        {"Vendor/bundle: the parent name is exact", {"proj/Gemfile", "proj/Vendor/bundle/g.rb"},
         std::nullopt, ""},
        {"bower_components", {"web/bower_components/x.js"}, C::installedModules,
         "web/bower_components"},
        {"bin beside a project file", {"app/App.csproj", "app/bin/a.dll"}, C::buildOutputs, "app/bin"},
        {"obj beside a solution", {"app/App.sln", "app/obj/a.o"}, C::buildOutputs, "app/obj"},
        {"bin without a project file", {"app/bin/a.dll"}, std::nullopt, ""},
        {"cmake-build folder", {"x/cmake-build-debug/a.o"}, C::buildOutputs, "x/cmake-build-debug"},
        {"pip outside a cache folder", {"pip/a"}, std::nullopt, ""},
        {"Ollama models", {".ollama/models/m"}, C::modelCaches, ".ollama/models"},
        {"Go modules", {"go/pkg/mod/m"}, C::packageCaches, "go/pkg/mod"},
        {"pnpm store, macOS", {"Library/pnpm/store/v3/f"}, C::packageCaches, "Library/pnpm/store"},
        {"pnpm store, Linux", {".local/share/pnpm/store/v3/f"}, C::packageCaches,
         ".local/share/pnpm/store"},
        {"Docker VM disks, macOS", {"Library/Containers/com.docker.docker/Data/vms/0/disk.raw"},
         C::containerStorage, "Library/Containers/com.docker.docker/Data/vms"},
        {"Docker VM disks, Linux", {".docker/desktop/vms/0/data/Docker.raw"}, C::containerStorage,
         ".docker/desktop/vms"},
        {"Podman storage", {".local/share/containers/storage/overlay/x"}, C::containerStorage,
         ".local/share/containers/storage"},
        {"storage outside the Podman folder", {"share/containers/storage/x"}, std::nullopt, ""},
        {"Claude session", {".claude/projects/p/s.jsonl"}, C::claudeSessions,
         ".claude/projects/p/s.jsonl"},
        {"Claude notes", {".claude/projects/p/notes.txt"}, std::nullopt, ""},
        {"Codex archived session", {".codex/archived_sessions/2024/x.JSONL"}, C::codexSessions,
         ".codex/archived_sessions/2024/x.JSONL"},
        {"Codex session", {".codex/sessions/a.jsonl"}, C::codexSessions, ".codex/sessions/a.jsonl"},
        {"Claude home inside a project", {"proj/.claude/projects/s.jsonl"}, C::claudeSessions,
         "proj/.claude/projects/s.jsonl"},
        {"AI cache", {".claude/cache-main/f"}, C::aiCaches, ".claude/cache-main"},
        {"Codex cache", {".codex/Cache/f"}, C::aiCaches, ".codex/Cache"},
        {"cache deeper in an AI home", {".claude/x/cache/f"}, std::nullopt, ""},
        {"installer", {"Desktop/Setup.DMG"}, C::installers, "Desktop/Setup.DMG"},
        {"a leading dot is no extension", {"Desktop/.dmg"}, std::nullopt, ""},
        {"dependencies inside tmp", {"tmp/x/node_modules/y.js"}, C::nodeModules,
         "tmp/x/node_modules"},
        {"file in tmp", {"tmp/z.txt"}, C::temporary, "tmp"},
        {"nested temp folder", {"tmp/a/temp/w.txt"}, C::temporary, "tmp"},
        {"installer inside tmp", {"tmp/a.iso"}, C::installers, "tmp/a.iso"},
        {"a file named tmp", {"notes/TMP"}, C::temporary, "notes/TMP"},
        {"crash reports", {"Library/Logs/DiagnosticReports/x.ips"}, C::temporary,
         "Library/Logs/DiagnosticReports"},
        {"git metadata", {"proj/.git/objects/x"}, C::gitRepositories, "proj/.git"},
        {"git inside node_modules stays a dependency", {"proj/node_modules/a/.git/HEAD"},
         C::nodeModules, "proj/node_modules"},
        {"site-packages", {"proj/lib/python3/site-packages/x.py"}, C::pythonEnvironments,
         "proj/lib/python3/site-packages"},
        {"Cargo registry", {".cargo/registry/x"}, C::packageCaches, ".cargo/registry"},
        {"Cargo git", {".cargo/git/x"}, C::packageCaches, ".cargo/git"},
        {"Gradle caches", {".gradle/caches/x"}, C::packageCaches, ".gradle/caches"},
        {"Gradle wrapper", {".gradle/wrapper/dists/x"}, C::packageCaches, ".gradle/wrapper/dists"},
        {"Maven", {".m2/repository/x"}, C::packageCaches, ".m2/repository"},
        {"NuGet", {".nuget/packages/x"}, C::packageCaches, ".nuget/packages"},
        {"Terraform providers", {"infra/.terraform/providers/x"}, C::packageCaches,
         "infra/.terraform/providers"},
        {"Terraform modules", {"infra/.terraform/modules/x"}, C::packageCaches,
         "infra/.terraform/modules"},
        {"Yarn cache", {"web/.yarn/cache/x.zip"}, C::packageCaches, "web/.yarn/cache"},
        {"Bun cache", {".bun/install/cache/x"}, C::packageCaches, ".bun/install/cache"},
        {"npm", {".npm/_cacache/x"}, C::packageCaches, ".npm"},
        {"pnpm store folder", {"web/.pnpm-store/v3/x"}, C::packageCaches, "web/.pnpm-store"},
        {"SwiftPM cache, macOS", {"Library/Caches/org.swift.swiftpm/repositories/x"},
         C::packageCaches, "Library/Caches/org.swift.swiftpm"},
        {"SwiftPM cache, Linux", {".cache/org.swift.swiftpm/repositories/x"}, C::packageCaches,
         ".cache/org.swift.swiftpm"},
        {"Cursor snapshots, macOS", {"Library/Application Support/Cursor/snapshots/s1"},
         C::toolData, "Library/Application Support/Cursor/snapshots"},
        {"Cursor snapshots, Linux", {".config/Cursor/snapshots/s1"}, C::toolData,
         ".config/Cursor/snapshots"},
        {"Marrowby store", {".marrowby/store/x", ".marrowby/config.json"}, C::toolData,
         ".marrowby/store"},
        {"loomTrail database file", {".loomtrail/traces.db", ".loomtrail/config"}, C::toolData,
         ".loomtrail/traces.db"},
        {"store elsewhere", {"shop/store/x"}, std::nullopt, ""},
        {"folders are never counted", {"proj/node_modules/.bin/x", "proj/node_modules/y"},
         C::nodeModules, "proj/node_modules", 2},
    };
    for (const Case& c : cases) {
        expectCase(c);
    }
}

// Generates one row per known name, 109 in total, each with a tree of its own. A name dropped from
// the engine or moved to another category fails with its path as the label.
TEST(DeveloperInsights, NameTablesInBothCacheFolders) {
    // Written out independently of the engine's own tables.
    const std::vector<std::string> packageTools = {
        "npm",      "pnpm",     "yarn",          "pip",        "uv",       "Homebrew", "go-build",
        "CocoaPods", "composer", "ccache",       "sccache",    "ms-playwright", "playwright",
        "electron", "Cypress",  "puppeteer",     "coursier",   "ruby",     "dart",
        "org.swift.swiftpm"};
    const std::vector<std::string> modelTools = {"huggingface",  "torch",     "whisper",
                                                 "transformers", "diffusers", "sentence-transformers"};
    std::vector<Case> cases;
    // The loop variable is a std::string on purpose: the list holds plain C strings, and adding
    // "/" to one of those would not compile. Both cache folders must accept the same tools, which
    // gives 2 * (20 + 6) = 52 rows.
    for (const std::string cacheFolder : {"Library/Caches", ".cache"}) {
        for (const std::string& tool : packageTools) {
            std::string root = cacheFolder + "/" + tool;
            cases.push_back({root, {root + "/f"}, C::packageCaches, root});
        }
        for (const std::string& tool : modelTools) {
            std::string root = cacheFolder + "/" + tool;
            cases.push_back({root, {root + "/f"}, C::modelCaches, root});
        }
    }
    // Here the folder named cache is the root, not the tool's dot folder above it.
    for (const std::string parent : {".dart", ".pub-cache", ".composer", ".swiftpm", ".sbt", ".ivy2"}) {
        std::string root = parent + std::string("/cache");
        cases.push_back({root, {root + "/f"}, C::packageCaches, root});
    }
    for (const std::string name :
         {".build", ".next", ".nuxt", ".svelte-kit", ".angular", ".dart_tool", "dist", "build",
          "DerivedData", "target", "__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache",
          ".cxx", ".externalNativeBuild"}) {
        std::string root = "proj/" + name;
        cases.push_back({root, {root + "/f"}, C::buildOutputs, root});
    }
    // The file sits one level deeper, in lib, yet the environment folder must remain the root.
    for (const std::string name : {".venv", "venv", ".tox", ".nox", "__pypackages__"}) {
        std::string root = "proj/" + name;
        cases.push_back({root, {root + "/lib/f"}, C::pythonEnvironments, root});
    }
    // Crosses seven container folders with three volume names, 21 rows. The root is the volume
    // folder below Data, so the rest of the tool's container stays unclaimed.
    for (const std::string tool :
         {"com.docker.docker", "group.com.docker", "com.podman.desktop", "com.utmapp.utm",
          "com.parallels.desktop", "com.vmware.fusion", ".docker"}) {
        for (const std::string volume : {"vms", "VM", "disks"}) {
            std::string root = "Library/Containers/" + tool + "/Data/" + volume;
            cases.push_back({root, {root + "/d.img"}, C::containerStorage, root});
        }
    }
    // With an installer the file is its own root, so path and expected root are the same string.
    for (const std::string ext : {"dmg", "pkg", "mpkg", "xip", "iso", "ipsw"}) {
        std::string file = "Desktop/setup." + ext;
        cases.push_back({file, {file}, C::installers, file});
    }
    for (const std::string name : {"tmp", "temp", "Temporary"}) {
        cases.push_back({name, {name + "/f"}, C::temporary, name});
    }
    for (const Case& c : cases) {
        expectCase(c);
    }
}

// A download counts as old when it is both large enough and old enough. The rows step over each
// limit separately: 16'777'215 bytes fail at 400 days, while 16'777'216 pass.
TEST(DeveloperInsights, OldDownloads) {
    struct Row {
        std::string label;
        int64_t logicalBytes;
        // A negative value puts the modification time after kNow: -30 becomes kNow plus 30 days.
        // Such a file has a negative age and must not count as old.
        double daysAgo;
        bool old;
    };
    const std::vector<Row> rows = {
        {"20 MiB, 120 days", 20 << 20, 120, true},
        {"20 MiB, 89 days", 20 << 20, 89, false},
        {"just below the size", 16'777'215, 400, false},
        {"exactly the size", 16'777'216, 400, true},
        {"modified in the future", 20 << 20, -30, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScanTreeBuilder tree("/home/u");
        // Both sizes get the same value, so the rows don't depend on which of the two the limit is
        // compared with.
        ScanTreeBuilder::File file{row.logicalBytes, row.logicalBytes,
                                   kNow.addingSeconds(-row.daysAgo * 86400)};
        // A .zip is not among the installer extensions, so no other category claims the file and
        // the false rows can expect an empty result. The file lies in a subfolder to show that the
        // rule reaches below Downloads itself.
        int64_t id = tree.file("Downloads/sub/a.zip", file);
        const auto groups = nonEmpty(DeveloperInsights::analyze(tree.build(), kNow, {}));
        if (row.old) {
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0].category, C::oldDownloads);
            EXPECT_EQ(groups[0].rootIDs, std::vector<int64_t>{id});
            EXPECT_EQ(groups[0].logicalBytes, row.logicalBytes);
        } else {
            EXPECT_TRUE(groups.empty());
        }
    }
}

TEST(DeveloperInsights, OldDownloadsCountWholeCalendarDays) {
    // UTC has no daylight saving. In a zone that moved its clocks forward between March and June,
    // a file one second short of 90 days could already count as 90 by local time.
    ScopedEnvironment utc("TZ", "UTC");
    // The second age is 89 days, 23:59:59, which counts as 89. Both times fall on the same date in
    // March, so counting midnights passed instead of full days would wrongly accept both.
    for (auto [offset, old] : {std::pair{90.0 * 86400, true}, std::pair{90.0 * 86400 - 1, false}}) {
        ScanTreeBuilder tree("/home/u");
        // The last extension is part, not iso, so the installer rule leaves the file to the age
        // check. Its 32 MiB are well above the size limit.
        tree.file("Downloads/big.iso.part", {32 << 20, 32 << 20, kNow.addingSeconds(-offset)});
        const auto groups = nonEmpty(DeveloperInsights::analyze(tree.build(), kNow, {}));
        EXPECT_EQ(groups.size(), old ? 1u : 0u) << offset;
    }
}

// The scanned folder may itself be a claimed folder or lie inside one, as with node_modules/pkg.
// Its category then comes from its absolute path, and the whole scan forms one group whose root is
// node 0.
TEST(DeveloperInsights, ScanRoots) {
    struct Row {
        std::string rootPath;
        std::optional<C> category;
    };
    const std::vector<Row> rows = {
        {"/private/var/folders/ab/cd/T", C::temporary},
        {"/var/folders/ab/cd/T", C::temporary},
        {"/System/Volumes/Data/private/var/folders/ab/cd/T", std::nullopt},
        {"/tmp", C::temporary},
        {"/var/tmp", C::temporary},
        {"/home/u/.marrowby/store/sub", C::toolData},
        {"/home/u/.config/Cursor/snapshots", C::toolData},
        {"/home/u/proj/node_modules", C::nodeModules},
        {"/home/u/proj/node_modules/pkg", C::nodeModules},
        {"/home/u/.cache/pip", C::packageCaches},
        {"/home/u/proj", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rootPath);
        ScanTreeBuilder tree(row.rootPath);
        // Neutral names, one nested and one direct, so that just the root path can decide the
        // category. Where it does, both files are counted.
        tree.file("a/x.txt");
        tree.file("y.txt");
        const auto groups = nonEmpty(DeveloperInsights::analyze(tree.build(), kNow, {}));
        if (!row.category) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].category, *row.category);
        EXPECT_EQ(groups[0].rootIDs, std::vector<int64_t>{0});
        EXPECT_EQ(groups[0].fileCount, 2);
    }
}

// The expected root is store, not node 0: the names above the scan help to match the rule, but the
// scanned pnpm folder is not claimed itself.
TEST(DeveloperInsights, RootChildrenSeeTheRootsRealParent) {
    // A scan of ~/Library/pnpm: the store's parent is pnpm and its grandparent
    // Library, exactly as in a scan of the home folder.
    ScanTreeBuilder tree("/home/u/Library/pnpm");
    tree.file("store/v3/f");
    const auto groups = nonEmpty(DeveloperInsights::analyze(tree.build(), kNow, {}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].category, C::packageCaches);
    EXPECT_EQ(groups[0].rootIDs, std::vector<int64_t>{tree.id("store")});
}

// Roots are ordered by allocated size, largest first: 900, 500, 500, 100. Of the two equal
// folders, the one added first comes first, which keeps the result stable between runs.
TEST(DeveloperInsights, AllGroupsInOrderWithSortedRoots) {
    ScanTreeBuilder tree("/home/u");
    const int64_t small = tree.file("a/dist/f", 100);
    const int64_t tieFirst = tree.file("b/build/f", 500);
    const int64_t tieSecond = tree.file("c/target/f", 500);
    const int64_t large = tree.file("d/.next/f", 900);
    tree.symlink("d/.next/link");
    // The largest file of the tree matches no build rule; if it leaked into the group, the total
    // of 2000 below would be far off.
    tree.file("plain.txt", 1'000'000);
    const ScanResult scan = tree.build();
    const auto groups = DeveloperInsights::analyze(scan, kNow, {});
    ASSERT_EQ(groups.size(), 15u);
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].category, allDeveloperCategories[i]);
    }
    const DeveloperGroup& build = groups[indexOf(C::buildOutputs)];
    // file() returned the ids of the files, but the group lists the folders that hold them. Node
    // ids are also positions in scan.nodes, so the parent can be read directly.
    const auto rootOf = [&](int64_t file) { return scan.nodes[static_cast<size_t>(file)].parentId; };
    EXPECT_EQ(build.rootIDs, (std::vector<int64_t>{rootOf(large), rootOf(tieFirst),
                                                   rootOf(tieSecond), rootOf(small)}));
    EXPECT_EQ(build.allocatedBytes, 2000);
    EXPECT_EQ(build.fileCount, 4) << "the symbolic link is not a file";
    EXPECT_EQ(build.rootAllocatedBytes.size(), 4u);
    EXPECT_EQ(build.rootAllocatedBytes.at(rootOf(tieFirst)), 500);

    const auto empty = DeveloperInsights::analyze(ScanTreeBuilder("/home/u").build(), kNow, {});
    ASSERT_EQ(empty.size(), 15u);
    for (const DeveloperGroup& group : empty) {
        // Compares whole values, so a group without matches must equal a fresh one that has just
        // its category set.
        EXPECT_EQ(group, DeveloperGroup{group.category});
    }
}

// Adding two INT64_MAX sizes would overflow a signed integer, which is undefined behaviour in C++.
// The sums must stop at the maximum instead, both for the group and for its single root, while the
// file count goes on to 2.
TEST(DeveloperInsights, SumsSaturate) {
    ScanTreeBuilder tree("/home/u");
    tree.file("p/node_modules/a", {INT64_MAX, INT64_MAX, {}});
    tree.file("p/node_modules/b", {INT64_MAX, INT64_MAX, {}});
    const auto groups = DeveloperInsights::analyze(tree.build(), kNow, {});
    const DeveloperGroup& modules = groups[indexOf(C::nodeModules)];
    EXPECT_EQ(modules.allocatedBytes, INT64_MAX);
    EXPECT_EQ(modules.logicalBytes, INT64_MAX);
    EXPECT_EQ(modules.rootAllocatedBytes.begin()->second, INT64_MAX);
    EXPECT_EQ(modules.fileCount, 2);
}

// The callback returns nothing, so throwing is its one way to stop an analysis.
TEST(DeveloperInsights, CancellationIsPolledEvery256Nodes) {
    ScanResult none;
    int calls = 0;
    auto counting = [&calls] { ++calls; };
    EXPECT_EQ(DeveloperInsights::analyze(none, kNow, counting).size(), 15u);
    EXPECT_EQ(calls, 0) << "an empty node list is never checked";

    ScanTreeBuilder tree("/home/u");
    // With the root folder, 299 files make 300 nodes, just enough to pass id 256 once. Two polls
    // in each of two passes give the expected 4.
    for (int i = 0; i < 299; ++i) {
        tree.file("f" + std::to_string(i));
    }
    const ScanResult scan = tree.build();
    ASSERT_EQ(scan.nodes.size(), 300u);
    calls = 0;
    DeveloperInsights::analyze(scan, kNow, counting);
    EXPECT_EQ(calls, 4) << "ids 0 and 256 in each pass";

    calls = 0;
    auto throwing = [&calls] {
        ++calls;
        throw CancelledError();
    };
    // The exception must reach the caller unchanged, and the count of 1 shows that no further poll
    // follows it.
    EXPECT_THROW(DeveloperInsights::analyze(scan, kNow, throwing), CancelledError);
    EXPECT_EQ(calls, 1);
}

// The scan root is a node_modules folder, so a node treated as its child falls into that category
// as well. The damaged node must be neither dropped nor allowed to cause a read outside the node
// list.
TEST(DeveloperInsights, DamagedLinksAreChildrenOfTheRoot) {
    ScanTreeBuilder tree("/home/u/proj/node_modules");
    tree.file("a.js");
    ScanResult scan = tree.build();
    DiskNodeRecord orphan;
    // The root is node 0 and a.js is node 1, so 2 keeps the id equal to the node's position.
    orphan.id = 2;
    orphan.parent = 7;  // a parent after the node: not seen yet
    orphan.name = "lost.js";
    orphan.allocatedBytes = 10;
    scan.append(orphan);
    const auto groups = nonEmpty(DeveloperInsights::analyze(scan, kNow, {}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].category, C::nodeModules);
    EXPECT_EQ(groups[0].fileCount, 2);
    EXPECT_EQ(groups[0].rootIDs, (std::vector<int64_t>{0, 2}))
        << "a node that cannot see its parent starts its own root of the scan's category";
}

TEST(DeveloperInsights, UnicodeAndRawNames) {
    // Names are lower-cased with the Unicode mapping; raw bytes that are not
    // UTF-8 are lower-cased as ASCII and break nothing.
    const std::vector<Case> cases = {
        {"accented session", {".claude/projects/p/\xC3\x84rger.JSONL"}, C::claudeSessions,
         ".claude/projects/p/\xC3\x84rger.JSONL"},
        {"invalid UTF-8 in a dependency", {"proj/node_modules/\xFF\xFE.js"}, C::nodeModules,
         "proj/node_modules"},
        {"invalid UTF-8 installer", {"Desktop/\xFF.DMG"}, C::installers, "Desktop/\xFF.DMG"},
        // The Kelvin sign (U+212A) lower-cases to an ASCII k.
        {"Kelvin sign", {".nuget/PAC\xE2\x84\xAA" "AGES/x"}, C::packageCaches,
         ".nuget/PAC\xE2\x84\xAA" "AGES"},
    };
    for (const Case& c : cases) {
        expectCase(c);
    }
}

TEST(DeveloperInsights, RelocatedCacheHome) {
    // $XDG_CACHE_HOME moves ~/.cache; the folder it names is a cache folder.
    ScopedEnvironment cacheHome("XDG_CACHE_HOME", nullptr);
    struct Row {
        // A plain pointer, so that null can stand for an unset variable and be passed straight to
        // set().
        const char* cacheHome;
        std::string rootPath;
        std::string file;
        std::optional<C> category;
        std::string root;
    };
    // The scanned folder lies above the cache home, is the cache home, or lies inside it; each
    // time the same tools must be found. A trailing slash makes no difference, a relative value is
    // ignored, and without the variable .cache is used.
    const std::vector<Row> rows = {
        {"/home/u/xdg-cache", "/home/u", "xdg-cache/pip/x", C::packageCaches, "xdg-cache/pip"},
        {"/home/u/xdg-cache/", "/home/u", "xdg-cache/huggingface/x", C::modelCaches,
         "xdg-cache/huggingface"},
        {"/home/u/xdg-cache", "/home/u/xdg-cache", "yarn/x", C::packageCaches, "yarn"},
        {"/home/u/xdg-cache", "/home/u/xdg-cache/pip", "x", C::packageCaches, ""},
        {"/home/u/xdg-cache", "/", "home/u/xdg-cache/npm/x", C::packageCaches,
         "home/u/xdg-cache/npm"},
        {"relative/cache", "/home/u", "relative/cache/pip/x", std::nullopt, ""},
        {nullptr, "/home/u", "xdg-cache/pip/x", std::nullopt, ""},
        {nullptr, "/home/u", ".cache/pip/x", C::packageCaches, ".cache/pip"},
    };
    for (const Row& row : rows) {
        // Null is replaced by a word first, because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(row.cacheHome ? row.cacheHome : "unset") + " " + row.rootPath +
                     " " + row.file);
        // Has to come before analyze(). The rows expect different results in one process, so they
        // pass only if the variable's current value is used on each call.
        cacheHome.set(row.cacheHome);
        ScanTreeBuilder tree(row.rootPath);
        tree.file(row.file);
        const auto groups = nonEmpty(DeveloperInsights::analyze(tree.build(), kNow, {}));
        if (!row.category) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].category, *row.category);
        EXPECT_EQ(groups[0].rootIDs, std::vector<int64_t>{tree.id(row.root)});
    }
}
