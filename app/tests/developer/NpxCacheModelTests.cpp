// SPDX-License-Identifier: MIT
// The npx cache entries of the loaded scan: read off the interface thread,
// summarised, and dropped when the scan changed meanwhile.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"

namespace zizarer {
namespace {

class NpxCacheModelTest : public test::ModelTest {
protected:
    // A scan of the home's npx cache with `count` entries; the entry at
    // `withoutManifest` has no package.json on disk.
    diskcore::SharedScan npxScan(int count, int withoutManifest, diskcore::Date started) {
        const std::string root = services.home + "/.npm/_npx";
        test::TreeBuilder tree(root, started);
        for (int i = 0; i < count; ++i) {
            const std::string name = "hash" + std::to_string(i);
            const int64_t entry = tree.folder(0, name);
            tree.node(entry).modified = diskcore::Date{1000.0 - i};
            tree.file(entry, "package.json", 10, std::nullopt, diskcore::Date{1000.0 - i});
            if (i != withoutManifest) {
                temp.write("home/.npm/_npx/" + name + "/package.json",
                           R"({"dependencies":{"cowsay":"^1.5.0"}})");
                temp.write("home/.npm/_npx/" + name + "/node_modules/cowsay/package.json",
                           R"({"name":"cowsay","version":"1.5.0","bin":{"cowsay":"cli.js"}})");
            }
        }
        return tree.build();
    }
};

TEST_F(NpxCacheModelTest, EntriesAreSummarisedAndAMissingManifestIsKept) {
    model().setScan(npxScan(11, 4, diskcore::Date{5000}), testSeam());
    auto& npx = model().feature<NpxCacheModel>();
    npx.load();
    EXPECT_TRUE(npx.current().empty()) << "the list empties at once while loading";
    ASSERT_TRUE(test::waitUntil([&] { return !npx.entries().loading; }));
    const auto& entries = npx.current();
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries.front().name, "hash10") << "oldest first";
    for (const auto& entry : entries) {
        if (entry.name == "hash4") {
            EXPECT_EQ(entry.packageSummary, std::nullopt);
        } else {
            EXPECT_EQ(entry.packageSummary, "cowsay 1.5.0") << entry.name;
        }
    }
}

TEST_F(NpxCacheModelTest, ALoadForAReplacedScanIsDropped) {
    model().setScan(npxScan(3, -1, diskcore::Date{5000}), testSeam());
    auto& npx = model().feature<NpxCacheModel>();
    npx.load();
    // Another scan arrives before the load's result is handed back.
    model().setScan(npxScan(2, -1, diskcore::Date{6000}), testSeam());
    model().waitForWorkers();
    settle();
    EXPECT_TRUE(npx.current().empty());
    EXPECT_NE(npx.entries().value.entries.size(), 3u) << "the stale result was not stored";
    npx.load();
    ASSERT_TRUE(test::waitUntil([&] { return !npx.entries().loading; }));
    EXPECT_EQ(npx.current().size(), 2u);
}

TEST_F(NpxCacheModelTest, StagingOnlyEntriesOfTheLoadedScan) {
    model().setScan(npxScan(2, -1, diskcore::Date{5000}), testSeam());
    auto& npx = model().feature<NpxCacheModel>();
    npx.stage(1);  // nothing loaded yet
    model().waitForWorkers();
    settle();
    EXPECT_TRUE(model().staged().empty());
    EXPECT_FALSE(model().busy());
}

}  // namespace
}  // namespace zizarer
