// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unordered_set>

#include "diskcore/developer/DeveloperCategory.h"
#include "diskcore/developer/DeveloperInsights.h"

using namespace diskcore;

// Pins the category names, their order, the lookups between name, value and position, and the two
// limits for old downloads, so a change to any of them fails here.
TEST(DeveloperCategory, AllCasesAreTheFifteenNamesInOrder) {
    const std::vector<std::string_view> expected = {
        "claudeSessions", "codexSessions", "aiCaches",        "toolData",
        "gitRepositories", "nodeModules",  "installedModules", "pythonEnvironments",
        "packageCaches",  "containerStorage", "modelCaches",  "buildOutputs",
        "temporary",      "installers",    "oldDownloads"};
    // Stops the test on a length mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(allDeveloperCategories.size(), expected.size());
    std::unordered_set<DeveloperCategory> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rawValue(allDeveloperCategories[i]), expected[i]);
        EXPECT_EQ(developerCategory(expected[i]), allDeveloperCategories[i]);
        EXPECT_EQ(indexOf(allDeveloperCategories[i]), i);
        seen.insert(allDeveloperCategories[i]);
    }
    EXPECT_EQ(seen.size(), expected.size()) << "hashing keeps the cases apart";
}

// Lookup folds no case, trims no spaces and accepts no prefix: "claude" must not find
// "claudeSessions".
TEST(DeveloperCategory, RawValuesMatchExactly) {
    for (std::string_view text : {"ClaudeSessions", " claudeSessions", "claudeSessions ", "", "claude"}) {
        EXPECT_FALSE(developerCategory(text).has_value()) << "'" << text << "'";
    }
}

TEST(DeveloperCategory, OldDownloadThresholds) {
    EXPECT_EQ(DeveloperInsights::oldDownloadDays, 90);
    // 16 MiB, that is 16 * 1024 * 1024 bytes.
    EXPECT_EQ(DeveloperInsights::oldDownloadMinimumBytes, 16'777'216);
}
