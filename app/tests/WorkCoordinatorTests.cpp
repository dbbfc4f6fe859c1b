// SPDX-License-Identifier: MIT
// The work coordinator's table: which running work holds back which request,
// and what the owner is told about it.
#include <gtest/gtest.h>

#include <set>

#include "model/work/WorkCoordinator.h"

namespace zizarer {
namespace {

using R = WorkRequest;

// The requests the tests ask about. The definitions below must keep their order, since file-level
// objects are built from top to bottom: kEverything copies this list, and kCases copies
// kEverything.
const std::vector<R> kAllRequests{R::startScan,    R::stageCleanup,     R::changeStorage,  R::saveSnapshot,
                                  R::trashSnapshot, R::changeExclusions, R::findDuplicates, R::easyMoveOperation};

// One row of the table: while work of this kind runs, allows() must refuse the requests in blocks,
// activeWorkDescription() must give quit and menuStatus() must give menu. An empty optional means
// the coordinator says nothing.
struct KindCase {
    WorkKind kind;
    std::set<R> blocks;  // every other request goes ahead
    std::optional<std::string> quit;
    std::optional<std::string> menu;
};

const std::set<R> kEverything(kAllRequests.begin(), kAllRequests.end());
const char* kStorageQuit = "A storage operation is still running.";
const char* kStorageMenu = "Storage operation in progress";

// A few rows differ from the common pattern. Applications, project and app data reviews hold back
// nothing and stay unnamed, a duplicate search blocks just another one, and Easy Move and Mac
// Controls are named at quit but not in the menu.
const std::vector<KindCase> kCases{
    {WorkKind::scan, kEverything, "A storage scan is still running.", "Scan in progress"},
    {WorkKind::savedScanOpen, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::cleanupCheck, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::cleanupRun, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::quickCleanupStaging, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::removalMeasurement, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::storageOperation, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::packageCleaner, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::gitWorktreeReview, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::applications, {}, std::nullopt, std::nullopt},
    {WorkKind::applicationRemoval, kEverything, kStorageQuit, kStorageMenu},
    {WorkKind::snapshotSave, {R::startScan, R::saveSnapshot, R::trashSnapshot, R::easyMoveOperation}, kStorageQuit,
     kStorageMenu},
    {WorkKind::snapshotRetention, {R::startScan, R::saveSnapshot, R::trashSnapshot, R::easyMoveOperation},
     kStorageQuit, kStorageMenu},
    {WorkKind::conversationExport, {R::easyMoveOperation}, "A conversation export is still running.", kStorageMenu},
    {WorkKind::duplicateSearch, {R::findDuplicates}, std::nullopt, std::nullopt},
    {WorkKind::projectReview, {}, std::nullopt, std::nullopt},
    {WorkKind::appDataReview, {}, std::nullopt, std::nullopt},
    // Easy Move guards its own next operation itself.
    {WorkKind::easyMove,
     {R::startScan, R::stageCleanup, R::changeStorage, R::saveSnapshot, R::findDuplicates},
     "A reviewed move or restore is still running.", std::nullopt},
    {WorkKind::macControls, {R::startScan, R::stageCleanup, R::changeExclusions, R::easyMoveOperation},
     "A Mac Controls operation is still running.", std::nullopt},
};

// The value of the request is the index, so the names must stand in the order of the WorkRequest
// enumerators, and a new request needs its name here or the read goes past the array.
const char* requestName(R request) {
    static const char* const names[] = {"startScan",     "stageCleanup",     "changeStorage",  "saveSnapshot",
                                        "trashSnapshot", "changeExclusions", "findDuplicates", "easyMoveOperation"};
    return names[static_cast<size_t>(request)];
}

TEST(WorkCoordinator, EachKindHoldsBackItsRequestsAndSaysItsSentence) {
    ASSERT_EQ(kCases.size(), kWorkKindCount) << "every kind has a row";
    for (const auto& c : kCases) {
        // A ticket and a probe must give the same answers, so each row runs once with either, on a
        // coordinator of its own.
        for (bool byProbe : {false, true}) {
            WorkCoordinator work;
            // Declared outside the branch because a destroyed ticket ends its work, which has to
            // last until the checks are done.
            WorkTicket ticket;
            if (byProbe) {
                work.observe(c.kind, [] { return true; });
            } else {
                ticket = work.begin(c.kind, "work");
            }
            const auto label = "kind " + std::to_string(static_cast<int>(c.kind)) + (byProbe ? " (probe)" : "");
            for (R request : kAllRequests) {
                // allows() must be true exactly when the request is missing from blocks: with a
                // duplicate search running, findDuplicates is refused and the seven others pass.
                EXPECT_EQ(work.allows(request), c.blocks.count(request) == 0) << label << " / " << requestName(request);
            }
            EXPECT_EQ(work.activeWorkDescription(), c.quit) << label;
            EXPECT_EQ(work.menuStatus(), c.menu) << label;
        }
    }
}

TEST(WorkCoordinator, NothingRunningHoldsNothingBack) {
    WorkCoordinator work;
    work.observe(WorkKind::easyMove, [] { return false; });
    for (R request : kAllRequests) {
        EXPECT_TRUE(work.allows(request)) << requestName(request);
    }
    EXPECT_EQ(work.activeWorkDescription(), std::nullopt);
    EXPECT_EQ(work.menuStatus(), std::nullopt);
}

// Several things at once: the quit review names the first in its order, the
// menu prefers the scan, and a request names the first class it waits for.
TEST(WorkCoordinator, TheFirstRunningWorkInOrderIsNamed) {
    struct Case {
        std::vector<WorkKind> running;
        std::string quit;
        std::string menu;
        std::optional<WorkClass> startScanBlocker;
    };
    // The order in which work began does not decide. In the first row the export began first, yet
    // the snapshot is named, and it alone blocks a scan. With a scan and Mac Controls the quit
    // sentence takes Mac Controls, the menu the scan. In the fourth row Easy Move and Mac Controls
    // have no menu sentence, so the menu falls back to the cleanup's.
    const std::vector<Case> cases{
        {{WorkKind::conversationExport, WorkKind::snapshotSave}, kStorageQuit, kStorageMenu, WorkClass::snapshot},
        {{WorkKind::snapshotSave, WorkKind::scan}, "A storage scan is still running.", "Scan in progress",
         WorkClass::scan},
        {{WorkKind::scan, WorkKind::macControls}, "A Mac Controls operation is still running.", "Scan in progress",
         WorkClass::macControls},
        {{WorkKind::macControls, WorkKind::easyMove, WorkKind::cleanupRun},
         "A reviewed move or restore is still running.", kStorageMenu, WorkClass::easyMove},
        {{WorkKind::duplicateSearch, WorkKind::conversationExport}, "A conversation export is still running.",
         kStorageMenu, std::nullopt},
    };
    for (const auto& c : cases) {
        WorkCoordinator work;
        std::vector<WorkTicket> tickets;
        for (WorkKind kind : c.running) {
            tickets.push_back(work.begin(kind, "work"));
        }
        EXPECT_EQ(work.activeWorkDescription(), c.quit);
        EXPECT_EQ(work.menuStatus(), c.menu);
        EXPECT_EQ(work.blocker(R::startScan), c.startScanBlocker);
    }
}

TEST(WorkCoordinator, TicketsEndOnceWhenFinishedDestroyedOrReplaced) {
    WorkCoordinator work;
    int changes = 0;
    QObject::connect(&work, &WorkCoordinator::changed, [&] { ++changes; });
    {
        WorkTicket scan = work.begin(WorkKind::scan, "Scanning /data");
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(work.isRegistered(WorkClass::scan));
        WorkTicket moved = std::move(scan);
        EXPECT_FALSE(scan.active());
        EXPECT_TRUE(moved.active());
        EXPECT_TRUE(work.isRunning(WorkKind::scan));
        // Replacing a held ticket ends the old operation.
        moved = work.begin(WorkKind::cleanupRun, "Removing");
        // One for the first begin and none for the move. The right-hand side then begins the
        // cleanup, which makes 2, and the assignment ends the scan, which makes 3.
        EXPECT_EQ(changes, 3);
        EXPECT_FALSE(work.isRunning(WorkKind::scan));
        EXPECT_TRUE(work.isRunning(WorkClass::storage));
        moved.finish();
        moved.finish();
        EXPECT_EQ(changes, 4);
        EXPECT_FALSE(work.isRunning(WorkClass::storage));
        WorkTicket save = work.begin(WorkKind::snapshotSave, "Saving");
    }
    // The save made it 5 when it began and 6 when its ticket was destroyed; the empty tickets
    // beside it add nothing.
    EXPECT_EQ(changes, 6) << "the destroyed ticket ended its work";
    EXPECT_TRUE(work.running().empty());
}

// Two operations of one class: the class runs until both have ended (a
// retention that starts during a save and ends first leaves the save busy;
// the save ending first leaves the retention busy).
TEST(WorkCoordinator, AClassRunsUntilItsLastOperationEnds) {
    WorkCoordinator work;
    WorkTicket save = work.begin(WorkKind::snapshotSave, "Saving");
    WorkTicket retention = work.begin(WorkKind::snapshotRetention, "Retention");
    save.finish();
    EXPECT_TRUE(work.isRegistered(WorkClass::snapshot));
    retention.finish();
    EXPECT_FALSE(work.isRegistered(WorkClass::snapshot));
}

TEST(WorkCoordinator, ProbesCountAsRunningButNotAsRegistered) {
    WorkCoordinator work;
    bool moving = false;
    work.observe(WorkKind::easyMove, [&] { return moving; });
    EXPECT_TRUE(work.allows(R::startScan));
    moving = true;
    EXPECT_EQ(work.blocker(R::startScan), WorkClass::easyMove);
    EXPECT_FALSE(work.isRegistered(WorkClass::easyMove));
    // An empty function takes the probe away. moving is still true, so the scan is allowed because
    // the probe is gone.
    work.observe(WorkKind::easyMove, {});
    EXPECT_TRUE(work.allows(R::startScan));
}

TEST(WorkCoordinator, CancelAllRunsEachCancelAndTicketsOutliveTheCoordinatorSafely) {
    WorkTicket survivor;
    int cancelled = 0;
    {
        WorkCoordinator work;
        WorkTicket a = work.begin(WorkKind::scan, "Scanning", [&] { ++cancelled; });
        // A cancel that ends its own work at once.
        WorkTicket b;
        // b exists before begin so that the cancel can capture it by reference. Its finish ends
        // the work while cancelAll is still running, which must not keep the other cancels from
        // being called.
        b = work.begin(WorkKind::cleanupRun, "Removing", [&] {
            ++cancelled;
            b.finish();
        });
        WorkTicket c = work.begin(WorkKind::snapshotSave, "Saving");
        work.cancelAll();
        EXPECT_EQ(cancelled, 2);
        // The cleanup ended itself. The scan's cancel just counted, and the save has none, so both
        // still run, in the order they began.
        ASSERT_EQ(work.running().size(), 2u);
        EXPECT_EQ(work.running()[0].description, "Scanning");
        EXPECT_EQ(work.running()[1].kind, WorkKind::snapshotSave);
        survivor = std::move(c);
    }
    // The coordinator is gone, so the ticket must report itself inactive and finish must do
    // nothing.
    EXPECT_FALSE(survivor.active());
    survivor.finish();
}

}  // namespace
}  // namespace zizarer
