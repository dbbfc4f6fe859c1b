// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "diskcore/cleanup/CleanupGuidance.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// The rules read $XDG_CACHE_HOME; each test states what it holds.
class CleanupGuidanceTest : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("XDG_CACHE_HOME"); }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
};

const std::string kHome = "/Users/a";

}  // namespace

TEST_F(CleanupGuidanceTest, RegenerableAndPermanentTable) {
    struct Case {
        std::string path;
        bool regenerable;
        bool permanent;
    };
    const Case cases[] = {
        {"/System/Volumes/Data/Users/a/.npm/_cacache", true, true},
        {"/Users/a/.npm/_cacache", true, true},
        {"/Users/a/Library/Developer/Xcode/DerivedData", true, false},
        {"/Users/a/Projects/DerivedData", false, false},
        {"/Users/a/Library/Caches/Homebrew", true, false},
        {"/Users/a/Library/Caches/Homebrew/downloads", false, false},
        {"/Users/a/Library/Caches/pnpm", true, true},
        {"/Users/a/Library/Caches/pip", true, false},
        {"/Users/a/.cache/yarn", true, true},
        {"/Users/a/.cache/huggingface/hub", true, false},
        {"/Users/a/x/__pycache__", true, false},
        {"/Users/a/.nvm/versions/node/v20.0.0/lib/node_modules", false, false},
        {"/Users/a/Apps/Tool.app/Contents/node_modules", false, false},
        {"/usr/lib/node_modules", false, false},
        {"/snap/code/1/node_modules", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupGuidance::isRegenerableFolder(c.path, kHome), c.regenerable) << c.path;
        EXPECT_EQ(CleanupGuidance::canDeletePermanently(c.path, kHome), c.permanent) << c.path;
    }
}

TEST_F(CleanupGuidanceTest, BuildFoldersNeedARegularSiblingManifest) {
    TempDir dir;
    dir.mkdir("web/node_modules");
    dir.mkdir("lib/build");
    dir.mkdir("app/Build");
    dir.mkdir("rust/target");
    dir.write("rust/Cargo.toml", "");
    dir.write("elsewhere/package.json", "{}");
    dir.symlink(dir.path("elsewhere/package.json"), "web/package.json");
    const std::string home = dir.path("home");

    EXPECT_FALSE(CleanupGuidance::isRegenerableFolder(dir.path("web/node_modules"), home));
    EXPECT_FALSE(CleanupGuidance::isProjectDependencies(dir.path("web/node_modules")));
    EXPECT_TRUE(CleanupGuidance::isRegenerableFolder(dir.path("rust/target"), home));

    dir.write("lib/CMakeLists.txt", "");
    dir.write("app/CMakeLists.txt", "");
    EXPECT_TRUE(CleanupGuidance::isRegenerableFolder(dir.path("lib/build"), home));
    EXPECT_FALSE(CleanupGuidance::isRegenerableFolder(dir.path("app/Build"), home));

    dir.write("deps/package.json", "{}");
    dir.mkdir("deps/node_modules");
    EXPECT_TRUE(CleanupGuidance::isProjectDependencies(dir.path("deps/node_modules")));
    EXPECT_TRUE(CleanupGuidance::canDeletePermanently(dir.path("deps/node_modules"), home));
}

TEST_F(CleanupGuidanceTest, NativeCleanerCoversTheCacheAndItsAncestorsWhileItExists) {
    TempDir dir;
    const std::string home = dir.path("home");
    dir.mkdir("home/.cache/uv");
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home + "/.cache/uv", home), "uv cache clean");
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home + "/.cache/uv/archive-v0/x", home),
              "uv cache clean");
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home + "/.cache", home), "uv cache clean");
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home, home), "uv cache clean");
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home + "/Library/Caches/uv", home),
              "uv cache clean");
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home + "/.cache/uvx", home), std::nullopt);
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home + "/Library", home),
              std::nullopt);  // absent there

    ::rmdir((home + "/.cache/uv").c_str());
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner(home + "/.cache", home), std::nullopt);
}

TEST_F(CleanupGuidanceTest, LinuxCacheHomeCountsInAddition) {
    ::setenv("XDG_CACHE_HOME", "/data/cache", 1);
    EXPECT_TRUE(CleanupGuidance::isSuggestedPackageCache("/data/cache/pip", kHome));
    EXPECT_TRUE(CleanupGuidance::isSuggestedPackageCache("/Users/a/.cache/pip", kHome));
    EXPECT_TRUE(CleanupGuidance::isSuggestedModelCache("/data/cache/huggingface/hub", kHome));
    EXPECT_EQ(CleanupGuidance::requiredNativeCleaner("/data/cache/uv/wheels", kHome),
              "uv cache clean");
    EXPECT_TRUE(
        CleanupGuidance::chromeCacheNote("/data/cache/google-chrome/Default", kHome).has_value());
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // ignored
    EXPECT_FALSE(CleanupGuidance::isSuggestedPackageCache("relative/cache/pip", kHome));
}

TEST_F(CleanupGuidanceTest, ChromeCacheNote) {
    EXPECT_TRUE(CleanupGuidance::chromeCacheNote("/Users/a/Library/Caches/Google/Chrome", kHome)
                    .has_value());
    EXPECT_TRUE(CleanupGuidance::chromeCacheNote(
                    "/Users/a/Library/Caches/Google/Chrome/Default/Cache", kHome)
                    .has_value());
    EXPECT_FALSE(
        CleanupGuidance::chromeCacheNote("/Users/a/Library/Caches/Google/ChromeBackup", kHome)
            .has_value());
    EXPECT_TRUE(CleanupGuidance::chromeCacheNote("/Users/a/.cache/google-chrome/Default", kHome)
                    .has_value());
    EXPECT_EQ(*CleanupGuidance::chromeCacheNote("/Users/a/.cache/google-chrome", kHome),
              "This is Chrome cache, separate from your browser profile. Clearing it can remove "
              "offline site data "
              "and make pages reload; cookies and sign-ins usually remain. Quit Chrome before "
              "reviewing cleanup.");
}
