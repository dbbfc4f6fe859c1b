// SPDX-License-Identifier: MIT
// Keep-newest and keep-oldest removals, and the survivor checks before
// staging and before each removal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateRetention.h"
#include "diskcore/duplicates/DuplicateSurvivorProtection.h"
#include "support/ErrorMessage.h"
#include "support/ScanFixture.h"
#include "support/ScanTreeBuilder.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

namespace {

// The one text for every coverage refusal. The tests compare it whole, so a change of wording in
// the library must be made here too.
const std::string kRefusal =
    "A kept duplicate is staged, covered by a staged folder, missing or changed. Review Duplicates and Cleanup again.";

// One day apart: 800000000, 800086400 and 800172800. The tests rely on their order alone.
constexpr double kMonday = 800'000'000, kTuesday = kMonday + 86400, kWednesday = kTuesday + 86400;

// The ids index `scan.nodes`, and 0 is the root, so they mean something only together with this
// `scan`.
struct Fixture {
    ScanResult scan;
    int64_t mon, tue, wed, sameA, sameB, folder, link, inFolder;
};

// Wednesday's copy is added before Monday's and Tuesday's, and b/same before a/same, so code that
// merely followed the order of adding would not give the order by date or path that the retention
// test expects.
Fixture fixture() {
    ScanTreeBuilder b("/data");
    Fixture f{};
    f.wed = b.file("w/copy", {4096, 100, Date{kWednesday}});
    f.mon = b.file("m/copy", {4096, 100, Date{kMonday}});
    f.tue = b.file("t/copy", {4096, 100, Date{kTuesday}});
    f.sameB = b.file("b/same", {4096, 50, Date{kMonday}});
    f.sameA = b.file("a/same", {4096, 50, Date{kMonday}});
    f.folder = b.dir("folder");
    f.inFolder = b.file("folder/inside", {4096, 50, Date{kMonday}});
    f.link = b.symlink("link");
    f.scan = b.build();
    return f;
}

// Every group gets the same "x" and 0, so the expected removals can follow only from the ids and
// the scan.
DuplicateGroup group(std::vector<int64_t> ids) { return DuplicateGroup("x", std::move(ids), 0); }

}  // namespace

// Removals are compared as ordered lists. Keeping the newest of {wed, mon, tue} gives {tue, mon},
// newest first; keeping the oldest gives {tue, wed}, oldest first. With equal dates a/same is kept
// in both directions, because its path sorts first.
TEST(DuplicateRetentionTest, KeepsOneCopyPerValidGroup) {
    const Fixture f = fixture();
    const auto& scan = f.scan;
    struct Case {
        const char* name;
        std::vector<DuplicateGroup> groups;
        bool keepNewest;
        std::vector<int64_t> removals;
    };
    // One unusable member voids its whole group: {folder, mon} removes nothing, not mon. It does
    // not stop the groups after it: {mon, mon} gives nothing, yet the next group still gives up
    // b/same.
    const std::vector<Case> cases = {
        {"newest", {group({f.wed, f.mon, f.tue})}, true, {f.tue, f.mon}},
        {"oldest", {group({f.wed, f.mon, f.tue})}, false, {f.tue, f.wed}},
        {"equal dates by path, newest", {group({f.sameB, f.sameA})}, true, {f.sameB}},
        {"equal dates by path, oldest", {group({f.sameB, f.sameA})}, false, {f.sameB}},
        {"an id twice", {group({f.mon, f.mon}), group({f.sameA, f.sameB})}, true, {f.sameB}},
        {"a folder", {group({f.folder, f.mon})}, true, {}},
        {"a link", {group({f.link, f.mon})}, true, {}},
        {"the root", {group({0, f.mon})}, true, {}},
        {"beyond the scan", {group({f.mon, 999})}, true, {}},
        {"one member", {group({f.mon})}, true, {}},
        {"no groups", {}, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateRetention::removals(c.groups, scan, c.keepNewest), c.removals) << c.name;
    }
}

// Each selection lists its members first and the kept ones second. The kept copy has to be one of
// the members, and neither it nor a folder above it may be staged.
TEST(DuplicateSurvivorProtectionTest, CoverageRefusesEveryWayTheLastCopyCouldGo) {
    const Fixture f = fixture();
    const auto& scan = f.scan;
    struct Case {
        const char* name;
        std::vector<DuplicateSurvivorSelection> selections;
        std::set<int64_t> staged;
        bool refused;
    };
    // No selection at all passes, but a selection that keeps nothing is refused even with nothing
    // staged. Staging `folder` refuses folder/inside although that file's own id is not staged,
    // while staging t/copy and m/copy leaves it alone, since neither stands above it.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, false},
        {"kept copy free", {{{f.mon, f.tue}, {f.mon}}}, {f.tue}, false},
        {"kept empty", {{{f.mon, f.tue}, {}}}, {}, true},
        {"kept outside members", {{{f.mon, f.tue}, {f.wed}}}, {}, true},
        {"member beyond the scan", {{{f.mon, 999}, {f.mon}}}, {}, true},
        {"member is a folder", {{{f.mon, f.folder}, {f.mon}}}, {}, true},
        {"member is a link", {{{f.mon, f.link}, {f.mon}}}, {}, true},
        {"kept copy staged", {{{f.mon, f.tue}, {f.mon}}}, {f.mon}, true},
        {"kept copy under a staged folder", {{{f.inFolder, f.tue}, {f.inFolder}}}, {f.folder}, true},
        {"the root staged", {{{f.mon, f.tue}, {f.mon}}}, {0}, true},
        {"a sibling staged", {{{f.inFolder, f.tue}, {f.inFolder}}}, {f.tue, f.mon}, false},
        {"second selection fails", {{{f.mon, f.tue}, {f.mon}}, {{f.wed, f.sameA}, {}}}, {}, true},
    };
    for (const Case& c : cases) {
        const std::string message =
            test::errorMessage([&] { DuplicateSurvivorProtection::validateCoverage(scan, c.selections, c.staged); });
        EXPECT_EQ(message, c.refused ? kRefusal : "") << c.name;
    }
    // The same empty kept list as in the table, here for the error's domain and code, which the
    // message does not show.
    try {
        DuplicateSurvivorProtection::validateCoverage(scan, {{{f.mon}, {}}}, {});
    } catch (const EngineError& error) {
        EXPECT_EQ(error.domain(), "DuplicateReview");
        EXPECT_EQ(error.code(), 1);
    }
}

// Parents are expected to have lower ids than their children, so a walk upwards takes falling ids
// and cannot go round in a loop. Node 1 under parent 5 breaks that and is refused, though nothing
// is staged.
TEST(DuplicateSurvivorProtectionTest, AParentRecordedAfterItsChildCountsAsChanged) {
    ScanResult scan = fixture().scan;
    const int64_t id = 1;
    scan.nodes[static_cast<size_t>(id)].parentId = 5;
    EXPECT_EQ(test::errorMessage([&] { DuplicateSurvivorProtection::validateCoverage(scan, {{{1, 2}, {1}}}, {}); }),
              kRefusal);
}

TEST(DuplicateSurvivorProtectionTest, SurvivorsAreCheckedOnDiskBeforeRemoval) {
    test::TempDir dir;
    dir.write("keep/a.bin", std::string(300, 'a'));
    dir.write("drop/b.bin", std::string(300, 'a'));
    dir.write("keep/c.bin", std::string(300, 'c'));
    // The scan is the record that the survivors are compared with, so it has to be taken before
    // the file is edited below.
    const ScanResult scan = test::scanFolder(dir.root());
    const int64_t a = test::nodeAt(scan, dir.path("keep/a.bin"));
    const int64_t b = test::nodeAt(scan, dir.path("drop/b.bin"));
    const DuplicateSurvivorSelection selection{{a, b}, {a}};

    // Nothing to check: no disk access at all.
    int calls = 0;
    // Stands in for the check on disk, so the count shows how often a survivor would be looked at.
    auto counting = [&](const std::string&, const DiskNode&, const std::string&) { ++calls; };
    DuplicateSurvivorProtection::validateSurvivors(scan, {}, {b}, counting);
    EXPECT_EQ(calls, 0);
    // Two members but one call: only the kept `a` is looked at, not the staged `b`.
    DuplicateSurvivorProtection::validateSurvivors(scan, {selection}, {b}, counting);
    EXPECT_EQ(calls, 1);

    // The default check: unchanged passes; edited or deleted fails with its
    // own error.
    EXPECT_NO_THROW(DuplicateSurvivorProtection::validateSurvivors(scan, {selection}, {b}));
    // The temporary stream closes at the end of this statement, so the six added bytes are in the
    // file before the next check, and its size goes from 300 to 306.
    std::ofstream(dir.path("keep/a.bin"), std::ios::app) << "edited";
    try {
        DuplicateSurvivorProtection::validateSurvivors(scan, {selection}, {b});
        FAIL();
    } catch (const DiskAnalysisError& error) {
        EXPECT_EQ(error.kind(), DiskAnalysisError::Case::fileMutated);
    }
    ::unlink(dir.path("keep/a.bin").c_str());
    // The same call as for the edited file, but only the error's type is asserted here, not its
    // kind.
    EXPECT_THROW(DuplicateSurvivorProtection::validateSurvivors(scan, {selection}, {b}), DiskAnalysisError);
    // Coverage comes first: a staged survivor is refused without a look.
    calls = 0;
    EXPECT_EQ(test::errorMessage(
                  [&] { DuplicateSurvivorProtection::validateSurvivors(scan, {selection}, {a}, counting); }),
              kRefusal);
    EXPECT_EQ(calls, 0);
    // Cancelled before the first copy.
    CancellationToken cancel;
    // The selection is the one that passed above and `counting` throws nothing, so only the token
    // can cause the error.
    cancel.cancel();
    EXPECT_THROW(DuplicateSurvivorProtection::validateSurvivors(scan, {selection}, {b}, counting, cancel),
                 CancelledError);
}
