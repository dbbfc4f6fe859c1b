// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/analysis/ScanDerivation.h"
#include "diskcore/analysis/ScanNameIndex.h"
#include "diskcore/developer/DeveloperInsights.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

// Checks that names are classified independently of letter case, and that deriving everything from
// a scan in one pass gives the same developer groups, report and storage map as building each
// separately. The second test feeds both routes one scan and one instant, so a difference in the
// results points to the derivation and not to its input.
TEST(ScanNameIndex, LowerCasesOnceAndDescribes) {
    struct Row {
        std::string name;
        NameInfo expected;  // compared by flags and by whether ids are set
        bool named;
        bool extended;
    };
    // The literal for "Über" is split because a hex escape takes in as many hex digits as follow,
    // so "b" and "e" would join \x9C.
    const std::vector<Row> rows = {
        {"Node_Modules", {0, 0, 0}, true, false},
        {"S.JSONL", {0, 0, NameInfo::kEndsWithJsonl}, false, false},
        {".dmg", {0, 0, NameInfo::kDotIsLeading}, false, true},
        {"CMake-Build-Release", {0, 0, NameInfo::kStartsWithCmakeBuild}, false, false},
        {"Cache_v2", {0, 0, NameInfo::kStartsWithCacheSeparator}, false, false},
        {"App.XcodeProj", {0, 0, NameInfo::kEndsWithProjectBundle}, false, false},
        {"\xC3\x9C" "ber.PDF", {0, 0, 0}, false, true},
        {"\xFF\xFE.DMG", {0, 0, 0}, false, true},
        {"", {0, 0, 0}, false, false},
    };
    for (const Row& row : rows) {
        const NameInfo info = ScanNameIndex::describe(row.name);
        EXPECT_EQ(info.flags, row.expected.flags) << row.name;
        EXPECT_EQ(info.name != 0, row.named) << row.name;
        EXPECT_EQ(info.extension != 0, row.extended) << row.name;
    }
    EXPECT_EQ(ScanNameIndex::describe("İ.dmg").extension, ScanNameIndex::describe("x.dmg").extension)
        << "Unicode lower-casing may grow a name";
}

TEST(ScanDerivation, MatchesTheSeparateBuilds) {
    ScanTreeBuilder tree("/home/u");
    tree.file("proj/package.json");
    tree.file("proj/node_modules/a.js", 100);
    tree.file("proj/dist/b.js", 200);
    tree.file("Downloads/old.dmg", 300);
    tree.file("tmp/scratch.txt", 50);
    ScanResult scan = tree.build();
    // An empty list still counts as recorded; without one the exclusive size checked below would
    // have no value.
    scan.fileAllocationDetails = std::vector<FileAllocationDetail>{};
    const Date now = Date::now();

    const DerivedScan derived = deriveAll(scan, now);
    const auto groups = DeveloperInsights::analyze(scan, now, {});
    EXPECT_EQ(derived.developerGroups, groups);
    EXPECT_EQ(derived.developerReport, DeveloperReport::build(scan, groups));
    const StorageMapIndex map(scan, groups);
    EXPECT_EQ(derived.storageMap.kinds(), map.kinds());
    EXPECT_EQ(derived.storageMap.fileCounts(), map.fileCounts());
    EXPECT_EQ(derived.storageMap.reviewCandidates(), map.reviewCandidates());
    // The four files with a stated size give 100 + 200 + 300 + 50 = 650; package.json, built
    // without one, supplies the 4096.
    EXPECT_EQ(derived.allocation.summary(scan.nodes[0]).exclusiveBytes, 4096 + 650);
    EXPECT_GE(derived.timings.total, 0.0);
}
