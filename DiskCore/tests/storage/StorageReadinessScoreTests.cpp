// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/monitoring/StorageReadinessScore.h"

using namespace diskcore;

namespace {

using O64 = std::optional<int64_t>;
using OI = std::optional<int>;
// nullopt converts to an optional of any type, so one name serves the integer, int and double
// columns of the table.
constexpr auto none = std::nullopt;

}  // namespace

// Points are listed as free space, purgeable space, wear, snapshots. Second row: 100 of 1000 free
// is 10%, half of the 20% goal, so 12.5; 250 purgeable leaves 75% of 25, so 18.75; 10% wear leaves
// 22.5; 5 snapshots give 25 ÷ 1.5.
TEST(StorageReadinessScore, ComponentTable) {
    struct Case {
        O64 total, free, purgeable;
        // Wear above 100 is valid and earns 0, up to 255; 256 and negative values are treated as
        // not measured. A negative snapshot count is likewise left out, while 30 snapshots still
        // earn 25 ÷ 4 = 6.25.
        OI wear, snapshots;
        std::optional<double> points[4];
    } cases[] = {
        {none, none, none, none, none, {none, none, none, none}},
        {1000, 100, 250, 10, 5, {12.5, 18.75, 22.5, 25.0 / 1.5}},
        {1000, 1000, 0, 0, 0, {25, 25, 25, 25}},
        {1000, 0, 1000, 100, 10, {0, 0, 0, 12.5}},
        {1000, 200, none, 150, 30, {25, none, 0, 6.25}},
        // A missing or non-positive total leaves both space components out.
        {none, 100, 100, none, none, {none, none, none, none}},
        {0, 0, 0, none, none, {none, none, none, none}},
        {-5, 0, 0, none, none, {none, none, none, none}},
        {1000, 1001, 1001, 256, -1, {none, none, none, none}},
        {1000, -1, -1, -1, none, {none, none, none, none}},
        {1000, none, none, 255, none, {none, none, 0, none}},
    };
    for (const Case& c : cases) {
        const StorageReadinessScore score =
            StorageReadinessScore::score(c.total, c.free, c.purgeable, c.wear, c.snapshots);
        // The four components are present even when nothing was measured; only their points are
        // missing. ASSERT ends the test before the loop could index past a shorter list.
        ASSERT_EQ(score.components.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            // Must be fatal, because the points are dereferenced below. The -99 in the message
            // marks a row without a total.
            ASSERT_EQ(score.components[i].points.has_value(), c.points[i].has_value())
                << c.total.value_or(-99) << " component " << i;
            if (c.points[i]) {
                EXPECT_NEAR(*score.components[i].points, *c.points[i], 1e-12);
            }
        }
    }
}

TEST(StorageReadinessScore, TotalsAndTexts) {
    const StorageReadinessScore full = StorageReadinessScore::score(1000, 100, 250, 10, 5);
    EXPECT_EQ(full.measuredCount(), 4);
    EXPECT_TRUE(full.isComplete());
    EXPECT_DOUBLE_EQ(full.coverage(), 1.0);
    // 12.5 + 18.75 + 22.5 + 16.6667, the sum of the components in the table's second row.
    EXPECT_NEAR(*full.earnedPoints(), 70.41666666666667, 1e-9);
    const std::vector<std::pair<std::string, std::string>> texts{
        {"Free space", "25 \u00D7 min(1, free ratio \u00F7 20%)"},
        {"Purgeable space", "25 \u00D7 (1 \u2212 purgeable ratio)"},
        {"NVMe wear", "25 \u00D7 max(0, 1 \u2212 percentage used \u00F7 100)"},
        {"Local snapshots", "25 \u00F7 (1 + snapshot count \u00F7 10)"},
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(full.components[i].id, texts[i].first);
        EXPECT_EQ(full.components[i].explanation, texts[i].second);
    }

    const StorageReadinessScore empty = StorageReadinessScore::score(none, none, none, none, none);
    EXPECT_EQ(empty.measuredCount(), 0);
    EXPECT_DOUBLE_EQ(empty.coverage(), 0.0);
    // With nothing measured the total is absent and not 0, which keeps it apart from a machine
    // that was measured and earned nothing.
    EXPECT_EQ(empty.earnedPoints(), std::nullopt);
    EXPECT_FALSE(empty.isComplete());

    const StorageReadinessScore one = StorageReadinessScore::score(none, none, none, none, 0);
    EXPECT_EQ(one.measuredCount(), 1);
    EXPECT_DOUBLE_EQ(one.coverage(), 0.25);
    // The earned points are the plain sum of what was measured, not scaled up to 100; the coverage
    // of one in four tells how much is missing.
    EXPECT_EQ(one.earnedPoints(), 25.0);
}

TEST(StorageReadinessScore, StartupScope) {
    SystemStorageReport report;
    StorageScoreScope scope = StorageScoreScope::of(report);
    EXPECT_EQ(scope.label, "Startup scope unavailable");
    EXPECT_EQ(scope.score.measuredCount(), 0);

    MountedVolumeInfo root;
    root.name = "File System";
    root.mountPoint = "/";
    root.totalCapacity = 1000;
    root.availableCapacity = 100;
    // Purgeable space is the important capacity less the available one: 350 - 100 = 250.
    root.importantAvailableCapacity = 350;
    // Copied before the changes below, so home keeps the total of 1000.
    MountedVolumeInfo home = root;
    home.name = "Home";
    home.mountPoint = "/home";
    home.availableCapacity = 400;
    home.importantAvailableCapacity = std::nullopt;
    // Home comes first, so the volume at "/" has to be found by its mount point and not by its
    // position.
    report.volumes = {home, root};
    report.pressure.localSnapshotNames = std::vector<std::string>{"a", "b"};

    // Without a start-up data volume, the one at "/": purgeable 250, two
    // snapshots, no wear.
    scope = StorageScoreScope::of(report);
    EXPECT_EQ(scope.label, "File System (/)");
    EXPECT_EQ(scope.score, StorageReadinessScore::score(1000, 100, 250, none, 2));
    EXPECT_EQ(scope.score.measuredCount(), 3);

    // The start-up data volume wins; it is not at "/": no snapshot count.
    report.volumes[0].isStartupData = true;
    scope = StorageScoreScope::of(report);
    EXPECT_EQ(scope.label, "Home (/home)");
    // Home has no important capacity, so its purgeable space is unknown, not 0.
    EXPECT_EQ(scope.score, StorageReadinessScore::score(1000, 400, none, none, none));

    // Inconsistent important capacity (below available): no purgeable.
    report.volumes = {root};
    report.volumes[0].importantAvailableCapacity = 50;
    // This volume is at "/", where the two names set earlier would count again, so they are
    // cleared to leave free space as the only component.
    report.pressure.localSnapshotNames = std::nullopt;
    EXPECT_EQ(StorageScoreScope::of(report).score,
              StorageReadinessScore::score(1000, 100, none, none, none));

    // Blocks reserved for the administrator are neither used nor free: the
    // free ratio is available ÷ (used + available), as df shows it.
    MountedVolumeInfo reserved;
    reserved.name = "Home";
    reserved.mountPoint = "/home";
    reserved.isStartupData = true;
    reserved.totalCapacity = 1000;
    reserved.availableCapacity = 50;
    reserved.freeCapacity = 550;  // 450 used, 500 reserved
    report.volumes = {reserved};
    // Used is 1000 - 550 = 450, so the total to score against is 450 + 50 = 500. 50 of 500 is 10%,
    // half of the 20% goal, hence 12.5 points; against the full 1000 it would be 6.25.
    EXPECT_EQ(StorageScoreScope::of(report).score, StorageReadinessScore::score(500, 50, none, none, none));
    EXPECT_EQ(StorageScoreScope::of(report).score.components[0].points, 12.5) << "10% free, not 5%";
}
