// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "model/Workspace.h"
#include "model/WorkspaceRegistry.h"

using namespace zizarer;

// The registry holds what the built-in feature list declares: every case
// from the first on, once each, in the order of their values, with the
// declared names; a feature added to the list adds its workspaces here.
TEST(Workspace, RawValuesTitlesAndRequirements) {
    const std::vector<WorkspaceDescriptor> declared = WorkspaceRegistry::builtIn();
    const std::vector<Workspace> all = allWorkspaces();
    // The loop below uses one index for both lists, so a difference in length has to end the test
    // here.
    ASSERT_EQ(all.size(), declared.size());
    // The cases this test names, processes to dashboard; a new one comes after.
    const size_t named = static_cast<size_t>(Workspace::dashboard) + 1;
    // Checked before the loops that index up to `named` - 1, which a shorter list would not reach.
    ASSERT_GE(all.size(), named);
    for (size_t i = 0; i < all.size(); ++i) {
        const Workspace workspace = all[i];
        // Comparing the position with the enum value finds gaps and repeats alike: were the case
        // of value 3 left out, all[3] would hold value 4 and fail here.
        EXPECT_EQ(workspace, static_cast<Workspace>(i)) << "case " << i << " has no module, or two";
        EXPECT_EQ(workspace, declared[i].workspace);
        EXPECT_EQ(rawValue(workspace), declared[i].raw);
        EXPECT_EQ(title(workspace), declared[i].title);
        EXPECT_EQ(requiresScan(workspace), declared[i].requiresScan) << declared[i].raw;
        // The way back also fails when two workspaces share a raw value, as the lookup can return
        // only one of them.
        EXPECT_EQ(workspaceFromRaw(rawValue(workspace)), workspace);
        EXPECT_FALSE(icon(workspace).empty());
    }
    EXPECT_EQ(all.front(), Workspace::processes);
    EXPECT_EQ(all[named - 1], Workspace::dashboard);

    // The built-ins whose title is not their raw value, and those that need
    // a scan.
    struct Case {
        Workspace workspace;
        const char* raw;
        const char* title;
        bool requiresScan;
    };
    const Case cases[] = {
        {Workspace::explore, "Explore", "Storage", false},
        {Workspace::snapshots, "Snapshots", "History", false},
        {Workspace::cleanup, "Cleanup", "Quick Cleanup", false},
        {Workspace::macControls, "Mac Controls", "System Controls", false},
        {Workspace::findFiles, "Find Files", "Find Files", true},
        {Workspace::developer, "Vorodozev Orivuver", "Vorodozev Orivuver", true},
        {Workspace::duplicates, "Duplicates", "Duplicates", true},
        {Workspace::projects, "Projects", "Projects", true},
        {Workspace::appData, "App Data", "App Data", true},
    };
    int namedDiffering = 0;
    int namedRequiring = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.workspace), c.raw);
        EXPECT_EQ(title(c.workspace), c.title) << c.raw;
        EXPECT_EQ(requiresScan(c.workspace), c.requiresScan) << c.raw;
        // Each comparison adds 0 or 1, and string_view makes it compare the text and not the
        // pointers. The table gives 4 titles that differ from their raw value and 5 workspaces
        // that need a scan.
        namedDiffering += std::string_view(c.title) != c.raw;
        namedRequiring += c.requiresScan;
    }
    // Among the named cases, only these.
    int builtInDiffering = 0;
    int builtInRequiring = 0;
    // Stops at `named`, so a workspace added after dashboard may have a title of its own or need a
    // scan without a row in the table.
    for (size_t i = 0; i < named; ++i) {
        builtInDiffering += title(all[i]) != rawValue(all[i]);
        builtInRequiring += requiresScan(all[i]);
    }
    // The table checks its own rows and the totals check the rest: a named workspace outside the
    // table that gained a different title would make this 5 against 4.
    EXPECT_EQ(builtInDiffering, namedDiffering);
    EXPECT_EQ(builtInRequiring, namedRequiring);
}

TEST(Workspace, BuildsOnlyFromExactRawValues) {
    struct Case {
        const char* raw;
        std::optional<Workspace> expected;
    };
    // Titles, a lower-case spelling and a trailing space must all give nothing, so the lookup may
    // not trim, fold case or fall back to the title.
    for (const Case& c : {Case{"Storage", std::nullopt}, Case{"History", std::nullopt},
                          Case{"Quick Cleanup", std::nullopt}, Case{"Explore", Workspace::explore},
                          Case{"Snapshots", Workspace::snapshots}, Case{"Cleanup", Workspace::cleanup},
                          Case{"Vorodozev Orivuver", Workspace::developer}, Case{"explore", std::nullopt},
                          Case{"Explore ", std::nullopt}}) {
        EXPECT_EQ(workspaceFromRaw(c.raw), c.expected) << c.raw;
    }
    // Storage sections share raw strings with workspaces: "Explore" gives Workspace::explore above
    // and StorageSection::explore here, each through its own lookup.
    EXPECT_EQ(storageSectionFromRaw("Vorodozev Orivuver"), StorageSection::developer);
    EXPECT_EQ(storageSectionFromRaw("Explore"), StorageSection::explore);
    EXPECT_EQ(storageSectionFromRaw("Cleanup"), StorageSection::cleanup);
    EXPECT_EQ(aiSessionsSectionFromRaw("Archive"), AISessionsSection::archive);
}

TEST(MapMode, RawValues) {
    EXPECT_EQ(allMapModes.size(), 9u);
    // The first and last entries pin both ends of the order, so a mode put before folders or after
    // treemap fails here.
    EXPECT_EQ(allMapModes.front(), MapMode::folders);
    EXPECT_EQ(allMapModes.back(), MapMode::treemap);
    EXPECT_EQ(mapModeFromRaw("Top Sizes"), MapMode::top);
    // The enumerator is called `top`, but only the exact raw value "Top Sizes" finds it.
    EXPECT_EQ(mapModeFromRaw("top"), std::nullopt);
    EXPECT_EQ(mapModeFromRaw("top sizes"), std::nullopt);
    EXPECT_EQ(mapModeFromRaw("Top Sizes "), std::nullopt);
    EXPECT_EQ(rawValue(MapMode::mindMap), "Mind Map");
    EXPECT_EQ(mapMeasureFromRaw("File entries"), MapMeasure::files);
    EXPECT_EQ(rawValue(MapMeasure::bytes), "Bytes");
}
