// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "model/Workspace.h"

using namespace zizarer;

TEST(Workspace, RawValuesTitlesAndRequirements) {
    EXPECT_EQ(allWorkspaces().size(), 16u);
    EXPECT_EQ(allWorkspaces().front(), Workspace::processes);
    EXPECT_EQ(allWorkspaces().back(), Workspace::dashboard);
    EXPECT_EQ(title(Workspace::explore), "Storage");
    EXPECT_EQ(title(Workspace::snapshots), "History");
    EXPECT_EQ(title(Workspace::cleanup), "Quick Cleanup");
    EXPECT_EQ(title(Workspace::macControls), "System Controls");
    EXPECT_EQ(rawValue(Workspace::macControls), "Mac Controls");
    int differing = 0;
    int requiring = 0;
    for (auto workspace : allWorkspaces()) {
        differing += title(workspace) != rawValue(workspace);
        requiring += requiresScan(workspace);
        EXPECT_EQ(workspaceFromRaw(rawValue(workspace)), workspace);
        EXPECT_FALSE(icon(workspace).empty());
    }
    EXPECT_EQ(differing, 4);
    EXPECT_EQ(requiring, 5);
    EXPECT_TRUE(requiresScan(Workspace::appData));
    EXPECT_FALSE(requiresScan(Workspace::explore));
}

TEST(Workspace, BuildsOnlyFromExactRawValues) {
    struct Case {
        const char* raw;
        std::optional<Workspace> expected;
    };
    for (const Case& c : {Case{"Storage", std::nullopt}, Case{"History", std::nullopt},
                          Case{"Quick Cleanup", std::nullopt}, Case{"Explore", Workspace::explore},
                          Case{"Snapshots", Workspace::snapshots}, Case{"Cleanup", Workspace::cleanup},
                          Case{"Vorodozev Orivuver", Workspace::developer}, Case{"explore", std::nullopt},
                          Case{"Explore ", std::nullopt}}) {
        EXPECT_EQ(workspaceFromRaw(c.raw), c.expected) << c.raw;
    }
    EXPECT_EQ(storageSectionFromRaw("Vorodozev Orivuver"), StorageSection::developer);
    EXPECT_EQ(storageSectionFromRaw("Explore"), StorageSection::explore);
    EXPECT_EQ(storageSectionFromRaw("Cleanup"), StorageSection::cleanup);
    EXPECT_EQ(aiSessionsSectionFromRaw("Archive"), AISessionsSection::archive);
}

TEST(MapMode, RawValues) {
    EXPECT_EQ(allMapModes.size(), 9u);
    EXPECT_EQ(allMapModes.front(), MapMode::folders);
    EXPECT_EQ(allMapModes.back(), MapMode::treemap);
    EXPECT_EQ(mapModeFromRaw("Top Sizes"), MapMode::top);
    EXPECT_EQ(mapModeFromRaw("top"), std::nullopt);
    EXPECT_EQ(mapModeFromRaw("top sizes"), std::nullopt);
    EXPECT_EQ(mapModeFromRaw("Top Sizes "), std::nullopt);
    EXPECT_EQ(rawValue(MapMode::mindMap), "Mind Map");
    EXPECT_EQ(mapMeasureFromRaw("File entries"), MapMeasure::files);
    EXPECT_EQ(rawValue(MapMeasure::bytes), "Bytes");
}
