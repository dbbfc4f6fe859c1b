// SPDX-License-Identifier: MIT
// The work coordinator's table: which running work holds back which request,
// and what the owner is told about it.
#include <gtest/gtest.h>

#include <set>

#include "model/work/WorkCoordinator.h"

namespace zizarer {
namespace {

using R = WorkRequest;

// The tests below loop over this list, so a new request has to be added here by hand, and to
// requestName() as well, before its answers are checked.
const std::vector<R> kAllRequests{R::startScan,          R::stageCleanup,       R::changeStorage,
                                  R::saveSnapshot,       R::trashSnapshot,      R::changeExclusions,
                                  R::findDuplicates,     R::easyMoveOperation,  R::openSavedScan,
                                  R::rescanAfterCleanup, R::exclusiveWork,      R::packageCleaner,
                                  R::reviewPackageCleaner, R::agentScan,        R::macControlsOperation};

// One row of the expected table. quit is compared with activeWorkDescription() and menu with
// menuStatus(); nullopt means that the coordinator has nothing to say there, even if the kind
// blocks requests.
struct KindCase {
    WorkKind kind;
    std::set<R> blocks;  // every other request goes ahead
    std::optional<std::string> quit;
    std::optional<std::string> menu;
};

// This copies kAllRequests while the program starts. Objects in one source file are set up in the
// order they are written, so it must stay below that list and above kCases, which copies it in
// turn.
const std::set<R> kEverything(kAllRequests.begin(), kAllRequests.end());
const char* kStorageQuit = "A storage operation is still running.";
const char* kStorageMenu = "Storage operation in progress";
// What the owner has open or waiting holds back exclusive work alone.
const std::set<R> kExclusiveOnly{R::exclusiveWork};

// Blocking and telling are separate: duplicateSearch holds back two requests but has no sentence,
// and easyMove has one for quitting but none for the menu. Kinds that share a sentence can still
// block different requests, as snapshotSave and cleanupRun do.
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
    {WorkKind::snapshotSave,
     {R::startScan, R::saveSnapshot, R::trashSnapshot, R::easyMoveOperation, R::openSavedScan, R::exclusiveWork,
      R::packageCleaner, R::reviewPackageCleaner, R::agentScan, R::macControlsOperation},
     kStorageQuit, kStorageMenu},
    {WorkKind::snapshotRetention,
     {R::startScan, R::saveSnapshot, R::trashSnapshot, R::easyMoveOperation, R::openSavedScan, R::exclusiveWork,
      R::packageCleaner, R::reviewPackageCleaner, R::agentScan, R::macControlsOperation},
     kStorageQuit, kStorageMenu},
    {WorkKind::conversationExport, {R::easyMoveOperation, R::exclusiveWork, R::packageCleaner, R::macControlsOperation},
     "A conversation export is still running.", kStorageMenu},
    {WorkKind::duplicateSearch, {R::findDuplicates, R::exclusiveWork}, std::nullopt, std::nullopt},
    {WorkKind::projectReview, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::appDataReview, kExclusiveOnly, std::nullopt, std::nullopt},
    // Easy Move guards its own next operation itself.
    {WorkKind::easyMove,
     {R::startScan, R::stageCleanup, R::changeStorage, R::saveSnapshot, R::findDuplicates, R::openSavedScan,
      R::rescanAfterCleanup, R::exclusiveWork, R::packageCleaner, R::agentScan},
     "A reviewed move or restore is still running.", std::nullopt},
    {WorkKind::macControls,
     {R::startScan, R::stageCleanup, R::changeExclusions, R::easyMoveOperation, R::openSavedScan, R::exclusiveWork,
      R::packageCleaner, R::reviewPackageCleaner, R::agentScan},
     "A System Controls operation is still running.", std::nullopt},
    {WorkKind::folderExplanation, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::projectDependencies, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::ageHistogram, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::staging,
     {R::easyMoveOperation, R::openSavedScan, R::rescanAfterCleanup, R::exclusiveWork, R::packageCleaner, R::agentScan,
      R::macControlsOperation},
     std::nullopt, std::nullopt},
    {WorkKind::cleanupSheet, {R::easyMoveOperation, R::exclusiveWork}, std::nullopt, std::nullopt},
    {WorkKind::incompleteCleanup, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::easyMovePlan, {R::startScan, R::exclusiveWork, R::agentScan}, std::nullopt, std::nullopt},
    {WorkKind::easyMoveSheet, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::archiveReview, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::applicationReview, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::snapshotHistory, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::agentRequests, kExclusiveOnly, std::nullopt, std::nullopt},
    {WorkKind::modalWindow, kExclusiveOnly, std::nullopt, std::nullopt},
};

// The enum value is the index, so the names must stand in the order in which WorkRequest declares
// them, with one for each value. They appear in failure messages and don't affect a result.
const char* requestName(R request) {
    static const char* const names[] = {"startScan",          "stageCleanup",   "changeStorage",
                                        "saveSnapshot",       "trashSnapshot",  "changeExclusions",
                                        "findDuplicates",     "easyMoveOperation", "openSavedScan",
                                        "rescanAfterCleanup", "exclusiveWork",  "packageCleaner",
                                        "reviewPackageCleaner", "agentScan",    "macControlsOperation"};
    return names[static_cast<size_t>(request)];
}

// Each row is tried twice, once with a ticket and once with a probe that reports the work as
// running. Both ways of making work known must give the same answers.
TEST(WorkCoordinator, EachKindHoldsBackItsRequestsAndSaysItsSentence) {
    // A kind added without a row stops the test here, before the loop could pass without having
    // looked at it.
    ASSERT_EQ(kCases.size(), kWorkKindCount) << "every kind has a row";
    for (const auto& c : kCases) {
        for (bool byProbe : {false, true}) {
            // A new coordinator for each pass keeps the work of one row from blocking the requests
            // of the next. The ticket is declared after it and so is destroyed first.
            WorkCoordinator work;
            WorkTicket ticket;
            if (byProbe) {
                work.observe(c.kind, [] { return true; });
            } else {
                ticket = work.begin(c.kind, "work");
            }
            const auto label = "kind " + std::to_string(static_cast<int>(c.kind)) + (byProbe ? " (probe)" : "");
            for (R request : kAllRequests) {
                // This checks both directions: a listed request must be refused, and one that
                // isn't listed must be allowed. An extra block fails just as a missing one does.
                EXPECT_EQ(work.allows(request), c.blocks.count(request) == 0) << label << " / " << requestName(request);
            }
            EXPECT_EQ(work.activeWorkDescription(), c.quit) << label;
            EXPECT_EQ(work.menuStatus(), c.menu) << label;
        }
    }
}

TEST(WorkCoordinator, NothingRunningHoldsNothingBack) {
    WorkCoordinator work;
    // A probe is installed but answers false. Being observed must not count as running, or this
    // kind would hold back requests for as long as its probe exists.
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
    // startScanBlocker is the class that holds back a new scan, or nullopt when the running work
    // lets it start.
    struct Case {
        std::vector<WorkKind> running;
        std::string quit;
        std::string menu;
        std::optional<WorkClass> startScanBlocker;
    };
    // The kinds are begun in the order listed, which often isn't the order of the answer. In the
    // fourth case macControls begins first, yet easyMove is named for quitting and as the blocker,
    // while the menu speaks of the cleanup. In the last case neither kind blocks startScan, so
    // there is no blocker although work is running.
    const std::vector<Case> cases{
        {{WorkKind::conversationExport, WorkKind::snapshotSave}, kStorageQuit, kStorageMenu, WorkClass::snapshot},
        {{WorkKind::snapshotSave, WorkKind::scan}, "A storage scan is still running.", "Scan in progress",
         WorkClass::scan},
        {{WorkKind::scan, WorkKind::macControls}, "A System Controls operation is still running.", "Scan in progress",
         WorkClass::macControls},
        {{WorkKind::macControls, WorkKind::easyMove, WorkKind::cleanupRun},
         "A reviewed move or restore is still running.", kStorageMenu, WorkClass::easyMove},
        {{WorkKind::duplicateSearch, WorkKind::conversationExport}, "A conversation export is still running.",
         kStorageMenu, std::nullopt},
    };
    for (const auto& c : cases) {
        WorkCoordinator work;
        // The tickets must be kept until the checks are done. A ticket that is destroyed ends its
        // work, so dropping the result of begin() would leave nothing running.
        std::vector<WorkTicket> tickets;
        for (WorkKind kind : c.running) {
            tickets.push_back(work.begin(kind, "work"));
        }
        EXPECT_EQ(work.activeWorkDescription(), c.quit);
        EXPECT_EQ(work.menuStatus(), c.menu);
        EXPECT_EQ(work.blocker(R::startScan), c.startScanBlocker);
    }
}

// The counter follows the changed signal: one for each begin and one for each real end. That makes
// 1 for the scan, 3 after the replacement, 4 after finish, 5 for the save and 6 when the block is
// left.
TEST(WorkCoordinator, TicketsEndOnceWhenFinishedDestroyedOrReplaced) {
    WorkCoordinator work;
    int changes = 0;
    QObject::connect(&work, &WorkCoordinator::changed, [&] { ++changes; });
    {
        WorkTicket scan = work.begin(WorkKind::scan, "Scanning /data");
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(work.isRegistered(WorkClass::scan));
        // Moving hands the work over without ending it. No signal is sent either, or the count of
        // 3 below would be 4.
        WorkTicket moved = std::move(scan);
        EXPECT_FALSE(scan.active());
        EXPECT_TRUE(moved.active());
        EXPECT_TRUE(work.isRunning(WorkKind::scan));
        // Replacing a held ticket ends the old operation.
        moved = work.begin(WorkKind::cleanupRun, "Removing");
        // begin() runs before the assignment lets go of the old ticket, so for a moment both
        // operations are registered. The cleanup beginning is the second change and the scan
        // ending is the third.
        EXPECT_EQ(changes, 3);
        EXPECT_FALSE(work.isRunning(WorkKind::scan));
        EXPECT_TRUE(work.isRunning(WorkClass::storage));
        moved.finish();
        // The second finish() finds the ticket already ended. It must send no signal and must not
        // end anything else, so the count stays at 4.
        moved.finish();
        EXPECT_EQ(changes, 4);
        EXPECT_FALSE(work.isRunning(WorkClass::storage));
        // This ticket is never finished by hand. Leaving the block destroys it, which ends the
        // save.
        WorkTicket save = work.begin(WorkKind::snapshotSave, "Saving");
    }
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
    // Both kinds belong to the snapshot class. If the class were a simple flag cleared by the
    // first finish(), the next check would fail while the retention still runs.
    save.finish();
    EXPECT_TRUE(work.isRegistered(WorkClass::snapshot));
    retention.finish();
    EXPECT_FALSE(work.isRegistered(WorkClass::snapshot));
}

// blocker() and allows() take probes into account, while isRegistered() looks at work begun with a
// ticket. Code that needs to know whether anything runs must not rely on isRegistered() alone.
TEST(WorkCoordinator, ProbesCountAsRunningButNotAsRegistered) {
    WorkCoordinator work;
    bool moving = false;
    work.observe(WorkKind::easyMove, [&] { return moving; });
    EXPECT_TRUE(work.allows(R::startScan));
    // The coordinator isn't told about this change. The next question sees it because the probe is
    // asked each time and its answer isn't stored.
    moving = true;
    EXPECT_EQ(work.blocker(R::startScan), WorkClass::easyMove);
    EXPECT_FALSE(work.isRegistered(WorkClass::easyMove));
    // An empty function takes the probe away. moving is still true here, so the request is allowed
    // because nobody is asked any more and not because the move has ended.
    work.observe(WorkKind::easyMove, {});
    EXPECT_TRUE(work.allows(R::startScan));
}

TEST(WorkCoordinator, CancelAllRunsEachCancelAndTicketsOutliveTheCoordinatorSafely) {
    // Declared outside the block so that it lives longer than the coordinator. The ticket moved
    // into it below is then left without one.
    WorkTicket survivor;
    int cancelled = 0;
    {
        WorkCoordinator work;
        // This callback counts the call and leaves its ticket alone. A cancel is a request to
        // stop, so the work stays in the list until its ticket ends.
        WorkTicket a = work.begin(WorkKind::scan, "Scanning", [&] { ++cancelled; });
        // A cancel that ends its own work at once.
        WorkTicket b;
        // b is declared first and assigned afterwards so that the callback can refer to it. Its
        // finish() removes an entry while cancelAll() is still going through the work, which must
        // neither skip another entry nor run a callback twice.
        b = work.begin(WorkKind::cleanupRun, "Removing", [&] {
            ++cancelled;
            b.finish();
        });
        // No callback is given, so cancelAll() has nothing to call for the save. That is why two
        // cancels are counted for three operations.
        WorkTicket c = work.begin(WorkKind::snapshotSave, "Saving");
        work.cancelAll();
        EXPECT_EQ(cancelled, 2);
        // The cleanup ended itself, so the scan and the save are left, in the order in which they
        // began. The size is asserted first because the next lines index into the list.
        ASSERT_EQ(work.running().size(), 2u);
        EXPECT_EQ(work.running()[0].description, "Scanning");
        EXPECT_EQ(work.running()[1].kind, WorkKind::snapshotSave);
        // c is empty after this move, so its destructor ends nothing. The save is still running
        // when the coordinator is destroyed at the end of the block.
        survivor = std::move(c);
    }
    // Once its coordinator is gone the ticket reports itself inactive, and finish() must return
    // without reaching for the destroyed object.
    EXPECT_FALSE(survivor.active());
    survivor.finish();
}

// The rows that name their blockers: each running kind is told in its
// request's sentence, the first blocker in the row's order when several run;
// the rows of silent refusals tell nothing.
TEST(WorkCoordinator, RowsWithSentencesNameTheFirstBlockerInTheirOrder) {
    const char* running = "A scan, cleanup or package command is running.";
    const char* selections = "Your cleanup selections are waiting for review.";
    const char* another = "Another task is running; wait for it to finish.";
    const char* finish = "Finish active work and native Cleanup review first.";
    struct Case {
        std::vector<WorkKind> running;
        R request;
        std::optional<std::string> sentence;
    };
    // A nullopt sentence has two meanings. In the first row nothing runs and the request is free;
    // in the last row a scan does refuse startScan, but without a sentence. Whether a request may
    // go ahead is therefore a question for allows(), not for blockReason(). With a dialog, staging
    // and macControls all running, exclusiveWork names the waiting selections although the dialog
    // was begun first. For packageCleaner the staging sentence gives way to the general one as
    // soon as an export runs too.
    const std::vector<Case> cases{
        {{}, R::exclusiveWork, std::nullopt},
        {{WorkKind::cleanupRun}, R::exclusiveWork, running},
        {{WorkKind::staging}, R::exclusiveWork, selections},
        {{WorkKind::cleanupSheet}, R::exclusiveWork, selections},
        {{WorkKind::incompleteCleanup}, R::exclusiveWork, selections},
        {{WorkKind::macControls}, R::exclusiveWork, "System Controls is busy."},
        {{WorkKind::easyMovePlan}, R::exclusiveWork, "A file move or review is open."},
        {{WorkKind::easyMoveSheet}, R::exclusiveWork, "A file move or review is open."},
        {{WorkKind::snapshotHistory}, R::exclusiveWork, "Scan history is busy."},
        {{WorkKind::archiveReview}, R::exclusiveWork, "A conversation export or review is open."},
        {{WorkKind::applicationReview}, R::exclusiveWork, "Application discovery or removal review is open."},
        {{WorkKind::ageHistogram}, R::exclusiveWork, "A storage analysis is in progress."},
        {{WorkKind::projectDependencies}, R::exclusiveWork, "A storage analysis is in progress."},
        {{WorkKind::duplicateSearch}, R::exclusiveWork, "A storage analysis is in progress."},
        {{WorkKind::folderExplanation}, R::exclusiveWork, "A folder explanation is open."},
        {{WorkKind::agentRequests}, R::exclusiveWork, "An agent request is waiting for review."},
        {{WorkKind::modalWindow}, R::exclusiveWork, "A dialog or review sheet is open."},
        {{WorkKind::modalWindow, WorkKind::staging, WorkKind::macControls}, R::exclusiveWork, selections},
        {{WorkKind::snapshotSave}, R::packageCleaner, another},
        {{WorkKind::staging}, R::packageCleaner, "Items are waiting in the cleanup review; review or clear them first."},
        {{WorkKind::staging, WorkKind::conversationExport}, R::packageCleaner, another},
        {{WorkKind::macControls}, R::reviewPackageCleaner, another},
        {{WorkKind::easyMovePlan}, R::agentScan, finish},
        {{WorkKind::snapshotRetention}, R::agentScan, finish},
        {{WorkKind::scan}, R::startScan, std::nullopt},
    };
    for (const auto& c : cases) {
        WorkCoordinator work;
        // As above, the tickets are held so that all the listed work is still running when the
        // reason is asked for.
        std::vector<WorkTicket> tickets;
        for (WorkKind kind : c.running) {
            tickets.push_back(work.begin(kind, "work"));
        }
        EXPECT_EQ(work.blockReason(c.request), c.sentence) << requestName(c.request) << " with "
                                                          << c.running.size() << " running";
    }
}

// A feature that needs a kind of its own declares one of an existing class:
// its work holds back what that class holds back and shows in the flags.
TEST(WorkCoordinator, ADeclaredKindCountsAsItsClass) {
    // declareKind() and classOf() are called without a coordinator, so the link from a kind to its
    // class doesn't belong to a single one. The coordinator made below already knows the new kind.
    const WorkKind scratch = WorkCoordinator::declareKind(WorkClass::storage);
    // A declared kind gets a number at or above kWorkKindCount, so it can't be mistaken for a
    // built-in kind and needs no row in kCases.
    EXPECT_GE(static_cast<size_t>(scratch), kWorkKindCount);
    EXPECT_EQ(WorkCoordinator::classOf(scratch), WorkClass::storage);
    WorkCoordinator work;
    WorkTicket ticket = work.begin(scratch, "Scratch work");
    EXPECT_TRUE(work.isRegistered(WorkClass::storage));
    EXPECT_FALSE(work.allows(R::changeStorage));
    EXPECT_EQ(work.activeWorkDescription(), kStorageQuit);
    // The ticket ends before the probe is installed. The sentence checked next can then come from
    // the probe alone, which shows that a declared kind can be observed as well as begun.
    ticket.finish();
    bool running = true;
    work.observe(scratch, [&] { return running; });
    EXPECT_EQ(work.blockReason(R::exclusiveWork), "A scan, cleanup or package command is running.");
    // Changing the variable is enough, as with the built-in kinds: the probe now answers false and
    // exclusive work may go ahead.
    running = false;
    EXPECT_TRUE(work.allows(R::exclusiveWork));
}

}  // namespace
}  // namespace zizarer
