// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskcore/projects/ProjectDependencyDiscovery.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

ProjectDependencyDiscovery walk(const test::TempDir& home, std::vector<std::string> excluded = {},
                                std::set<std::string> mounts = {}, int64_t limit = 1000,
                                const CancellationToken& cancel = CancellationToken()) {
    return ProjectDependencyDiscovery::walk(home.root(), FolderExclusions(excluded, true), FolderExclusions({}, false),
                                            mounts, limit, 60, {}, cancel);
}

}  // namespace

TEST(ProjectDependencyDiscovery, FindsDependencyFoldersWhereTheWalkMayGo) {
    test::TempDir home;
    home.mkdir("b/app/node_modules/inner/node_modules");
    home.mkdir("a/node_modules");
    home.mkdir(".hidden/node_modules");
    home.mkdir(".worktrees/x/node_modules");
    home.mkdir("Library/node_modules");
    home.mkdir("deep/Library/node_modules");
    home.mkdir("real/node_modules");
    home.symlink(home.path("real"), "link");
    home.mkdir("excluded/node_modules");
    home.mkdir("mounted/node_modules");
    home.write("file", "x");
    auto result = walk(home, {home.path("excluded")}, {home.path("mounted"), "/"});
    EXPECT_EQ(result.paths, (std::vector<std::string>{
                                home.path(".worktrees/x/node_modules"), home.path("a/node_modules"),
                                home.path("b/app/node_modules"), home.path("deep/Library/node_modules"),
                                home.path("real/node_modules")}));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.skippedDirectories, 2);  // the excluded and the mounted folder
    // home, .worktrees, .worktrees/x, a, b, b/app, deep, deep/Library, real
    EXPECT_EQ(result.directoriesVisited, 9);
}

TEST(ProjectDependencyDiscovery, BudgetsExclusionsAndUnreadableFolders) {
    test::TempDir home;
    home.mkdir("node_modules");
    home.mkdir("sub/node_modules");
    auto one = walk(home, {}, {}, 1);
    EXPECT_EQ(one.paths, (std::vector<std::string>{home.path("node_modules")}));
    EXPECT_FALSE(one.complete);
    EXPECT_EQ(one.directoriesVisited, 1);

    auto excluded = walk(home, {home.root()});
    EXPECT_EQ(excluded, (ProjectDependencyDiscovery{{}, 0, 1, false}));

    if (::geteuid() != 0) {
        home.mkdir("locked");
        ::chmod(home.path("locked").c_str(), 0);
        auto result = walk(home);
        EXPECT_EQ(result.skippedDirectories, 1);
        EXPECT_EQ(result.directoriesVisited, 3);
        EXPECT_TRUE(result.complete);
    }

    CancellationToken cancel;
    cancel.cancel();
    EXPECT_THROW(walk(home, {}, {}, 1000, cancel), CancelledError);
}

TEST(ProjectDependencyDiscovery, TopFoldersComeFirstButResultsAreInTextOrder) {
    test::TempDir home;
    home.mkdir("Downloads/node_modules");
    home.mkdir("Desktop/node_modules");
    home.mkdir("Aardvark/node_modules");
    // With room for home and one more folder, the walk reads Desktop first.
    auto two = walk(home, {}, {}, 2);
    EXPECT_EQ(two.paths, (std::vector<std::string>{home.path("Desktop/node_modules")}));
    auto all = walk(home);
    EXPECT_EQ(all.paths, (std::vector<std::string>{home.path("Aardvark/node_modules"), home.path("Desktop/node_modules"),
                                                   home.path("Downloads/node_modules")}));
}
