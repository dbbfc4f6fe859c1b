// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diskcore/cleanup/AutoCleaner.h"
#include "diskcore/cleanup/CleanupGuidance.h"
#include "support/ScanTreeBuilder.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;
using diskcore::test::TempDir;
using Category = DeveloperCategory;

namespace {

// Checks which findings the cleanup code offers for removal and the wording it attaches to each
// category. The small builder below makes bare findings whose ids come from a scan tree built in
// the same test, so a finding means something only together with that scan. One test compares
// texts, one feeds a mixed list to the quick selection, and one feeds aged and sized findings to
// the stale selection. Both lists mix entries that must be kept with near misses that must be
// dropped, and the order of the result is checked too.
DeveloperFinding finding(int64_t id, Category category, int64_t bytes = 0, Date lastModified = {}) {
    DeveloperFinding f;
    f.id = id;
    f.category = category;
    f.allocatedBytes = bytes;
    f.lastModified = lastModified;
    return f;
}

class SuggestionsTest : public ::testing::Test {
protected:
    // A cache folder set in the environment of whoever runs the tests could move the expected
    // cache paths away from the home folder each test passes in. The variable stays unset for the
    // rest of the process.
    void SetUp() override { ::unsetenv("XDG_CACHE_HOME"); }
};

}  // namespace

TEST_F(SuggestionsTest, CategoryTexts) {
    EXPECT_EQ(CleanupGuidance::label(std::nullopt), "Regeneration unconfirmed");
    EXPECT_EQ(CleanupGuidance::label(Category::codexSessions),
              "Not regenerable \u00B7 archive first");
    EXPECT_EQ(CleanupGuidance::label(Category::toolData), "Tool data \u00B7 review first");
    EXPECT_EQ(CleanupGuidance::label(Category::installedModules), "Usually regenerable");
    EXPECT_EQ(CleanupGuidance::label(Category::installers), "Usually re-downloadable");
    EXPECT_EQ(CleanupGuidance::label(Category::buildOutputs), "Regeneration unconfirmed");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // and the rest of the text is free to change.
    EXPECT_EQ(CleanupGuidance::explanation(std::nullopt)
                  .rfind("May contain original work or persistent data.", 0),
              0u);
    EXPECT_EQ(CleanupGuidance::explanation(Category::temporary),
              CleanupGuidance::explanation(std::nullopt));
    EXPECT_NE(CleanupGuidance::explanation(Category::installers).find("again \u2014 verify"),
              std::string::npos);
    EXPECT_EQ(CleanupGuidance::explanation(Category::packageCaches),
              "Usually downloadable again. Offline or unavailable versions and local changes may "
              "be lost.");
    EXPECT_TRUE(CleanupGuidance::isSuggestedCache(Category::packageCaches,
                                                  "/Users/a/Library/Caches/Homebrew", "/Users/a"));
    // Lying under the caches folder is not enough: a finding in the node modules category is
    // refused there.
    EXPECT_FALSE(CleanupGuidance::isSuggestedCache(Category::nodeModules,
                                                   "/Users/a/Library/Caches/npm", "/Users/a"));
}

TEST_F(SuggestionsTest, QuickCleanupCandidates) {
    TempDir dir;
    // These manifests exist on disk only. The scan tree below has no entry for them, so code that
    // wants to see them has to read the real folder, which is why the tree is rooted at a
    // temporary home.
    dir.write("home/app/package.json", "{}");
    dir.write("home/app/node_modules/tool/package.json", "{}");
    const std::string home = dir.path("home");
    ScanTreeBuilder builder(home);
    builder.file("Library/Caches/npm/blob", 1 << 20);
    builder.file("Library/Caches/Homebrew/downloads/x", 1 << 22);
    builder.file(".cache/huggingface/hub/model", 1 << 24);
    builder.file(".cache/uv/wheel", 1 << 23);
    builder.file("app/node_modules/a", 1 << 10);
    builder.file("app/node_modules/tool/node_modules/b", 1 << 10);
    builder.file("notes.txt");
    const ScanResult scan = builder.build();
    const int64_t npm = builder.id("Library/Caches/npm");
    const int64_t hub = builder.id(".cache/huggingface/hub");
    const int64_t modules = builder.id("app/node_modules");
    // Besides the three that qualify, the list holds a module folder nested in another one, a
    // repeated id, a plain file, id 0, an id the scan does not have, and the npm folder again
    // under a category that is not offered.
    const std::vector<DeveloperFinding> findings{
        finding(npm, Category::packageCaches),
        finding(builder.id("Library/Caches/Homebrew/downloads"), Category::packageCaches),
        finding(builder.id(".cache/huggingface"), Category::modelCaches),
        finding(builder.id(".cache/uv"), Category::packageCaches),
        finding(builder.id("app/node_modules/tool/node_modules"), Category::nodeModules),
        finding(modules, Category::nodeModules),
        finding(npm, Category::packageCaches),
        finding(builder.id("notes.txt"), Category::buildOutputs),
        finding(0, Category::buildOutputs),
        finding(999, Category::nodeModules),
        finding(builder.id("Library/Caches/npm"), Category::gitRepositories),
    };
    // The model cache finding is answered with its hub subfolder, not with the folder it names,
    // and the repeated npm id appears once. The findings carry zero bytes, so the order cannot
    // come from them; it agrees with the sizes in the tree: 16 MiB, 1 MiB, 2 KiB.
    EXPECT_EQ(CleanupGuidance::quickCleanupIDs(scan, findings, home),
              (std::vector<int64_t>{hub, npm, modules}));
}

TEST_F(SuggestionsTest, StaleArtefacts) {
    const std::string home = "/Users/a";
    ScanTreeBuilder builder(home);
    builder.file("p/build/x");
    builder.file("p/node_modules/x");
    builder.file("Library/Caches/Homebrew/x");
    builder.file("Library/Caches/Homebrew/downloads/x");
    builder.file("Library/Caches/uv/x");
    builder.file("q/build/x");
    builder.file("r/build/x");
    const ScanResult scan = builder.build();
    const Date now = Date::fromUnix(1'750'000'000);
    // The extra minute puts each date just past a whole number of days: 14 days becomes 1,209,660
    // seconds, which is expected to count as 14.
    auto daysAgo = [&](double days) { return now.addingSeconds(-days * 86400 - 60); };
    // Taken from the cleaner itself, so the size cases stay exactly at the limit and one byte
    // below it if the limit changes.
    const int64_t minimum = AutoCleaner::kMinimumBytes;

    const std::vector<DeveloperFinding> findings{
        finding(builder.id("p/build"), Category::buildOutputs, minimum, daysAgo(14)),
        finding(builder.id("q/build"), Category::buildOutputs, minimum, daysAgo(13)),
        finding(builder.id("p/node_modules"), Category::nodeModules, minimum - 1, daysAgo(400)),
        finding(builder.id("Library/Caches/Homebrew"), Category::packageCaches, 2 * minimum,
                daysAgo(31)),
        finding(builder.id("Library/Caches/Homebrew/downloads"), Category::packageCaches,
                3 * minimum, daysAgo(31)),
        finding(builder.id("Library/Caches/uv"), Category::packageCaches, 3 * minimum, daysAgo(31)),
        finding(builder.id("r/build"), Category::buildOutputs, minimum, daysAgo(40)),
        finding(builder.id("r/build"), Category::gitRepositories, 5 * minimum, daysAgo(400)),
        finding(builder.id("r/build"), Category::modelCaches, 5 * minimum, daysAgo(400)),
        finding(builder.id("q/build"), Category::buildOutputs, 9 * minimum,
                now.addingSeconds(86400 * 20)),
        finding(999, Category::buildOutputs, 9 * minimum, daysAgo(400)),
    };
    // Both limits are inclusive: a build folder of exactly the minimum size and 14 days old is
    // suggested, while 13 days or one byte less is not. Package caches use 30 days, so 31 passes.
    // A date in the future, an unknown id, and the repository and model categories yield nothing,
    // however large the finding.
    const auto suggestions = AutoCleaner::suggestions(scan, findings, now, home);
    // A wrong count must end the test here, because the lines below index into the result.
    ASSERT_EQ(suggestions.size(), 3u);
    EXPECT_EQ(suggestions[0].path, "/Users/a/Library/Caches/Homebrew");
    EXPECT_EQ(suggestions[0].thresholdDays, 30);
    EXPECT_EQ(suggestions[1], (AutoCleanerSuggestion{builder.id("p/build"), Category::buildOutputs,
                                                     "/Users/a/p/build", minimum, 14, 14}));
    EXPECT_EQ(suggestions[2].path, "/Users/a/r/build");  // equal sizes keep the findings' order
    // A date after the reference gives a negative count, so it can never reach an age threshold.
    EXPECT_EQ(AutoCleaner::calendarDays(now.addingSeconds(86400 * 20), now), -20);
}
