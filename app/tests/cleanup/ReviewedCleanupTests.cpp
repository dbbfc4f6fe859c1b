// SPDX-License-Identifier: MIT
// The reviewed cleanup on hand-built scans: the confirmation texts, the
// run's start checks and the failures found before the disk is read, Quick
// Cleanup's staging, the staging of duplicate copies, and the Trash records
// a run writes ahead of its moves when the system gives fewer threads than
// it asks for.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "ModelTestSupport.h"
#include "model/CleanupTexts.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/TrashRecordsAhead.h"
#include "support/ChildRun.h"

namespace zizarer::test {
namespace {

// Each case pairs the arguments with the complete texts expected, so a change to a single word of
// the dialog fails here. With nothing to delete permanently the title asks "Move N items to
// Trash?"; as soon as one item is permanent it becomes "Clean up N items?" and the button changes
// with it.
TEST(CleanupTexts, Confirmation) {
    struct Case {
        size_t count;
        // Decides between the two Trash texts, and in these cases only while nothing is permanent:
        // {2, true, 0} gives the folder text, while {2, true, 2} shows the permanent text alone.
        bool allRegenerable;
        // A part of count, not an addition to it. With count 3 and permanent 1 the text speaks of
        // "the other 2 items"; with count 2 and permanent 2 that paragraph is left out.
        size_t permanent;
        std::vector<std::string> overrides;
        std::string message;
        std::string informative;
        std::string button;
    };
    const std::string trashItems =
        "These items and their contents will move to Trash. Keep anything your tools still need. You can restore "
        "them from Trash until it is emptied.";
    const std::string trashFolders =
        "These folders and their contents will move to Trash. Stop builds or installs using them first. "
        "Dependencies and caches may need to download or rebuild next time. You can restore them from Trash until "
        "it is emptied.";
    const std::string permanentOne =
        "1 Node dependency or package cache folder will be permanently deleted, bypassing Trash. Local changes "
        "inside these folders will be lost. Reinstalling may need a download. This cannot be undone.";
    const std::string permanentTwo =
        "2 Node dependency or package cache folders will be permanently deleted, bypassing Trash. Local changes "
        "inside these folders will be lost. Reinstalling may need a download. This cannot be undone.";
    // Expected whenever something is deleted permanently, after the paragraph on the remaining
    // items and before the one on overrides. The order matters because the whole text is compared
    // as one string.
    const std::string stopBuilds = "\n\nStop builds or installs using these folders first. Items that fail checks will be kept.";
    // The override names appear in the order they are passed, joined by a comma and a space.
    const std::string overrides =
        "\n\nAdded with an incomplete-check override: Caches, Temporary files. Their unreadable or excluded contents "
        "WILL also move to Trash. Those contents have not been verified.";
    const Case cases[] = {
        {1, false, 0, {}, "Move 1 item to Trash?", trashItems, "Move to Trash"},
        {3, false, 0, {}, "Move 3 items to Trash?", trashItems, "Move to Trash"},
        {2, true, 0, {}, "Move 2 items to Trash?", trashFolders, "Move to Trash"},
        {1, true, 1, {}, "Clean up 1 item?", permanentOne + stopBuilds, "Clean Up"},
        {3, false, 1, {}, "Clean up 3 items?",
         permanentOne + "\n\nThe other 2 items will move to Trash, where you can restore them until it is emptied." +
             stopBuilds,
         "Clean Up"},
        {2, false, 1, {}, "Clean up 2 items?",
         permanentOne + "\n\nThe other 1 item will move to Trash, where you can restore it until it is emptied." +
             stopBuilds,
         "Clean Up"},
        {2, true, 2, {}, "Clean up 2 items?", permanentTwo + stopBuilds, "Clean Up"},
        {2, false, 0, {"Caches", "Temporary files"}, "Move 2 items to Trash?", trashItems + overrides,
         "Move to Trash"},
        {3, false, 1, {"Caches", "Temporary files"}, "Clean up 3 items?",
         permanentOne + "\n\nThe other 2 items will move to Trash, where you can restore them until it is emptied." +
             stopBuilds + overrides,
         "Clean Up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + " " + std::to_string(c.permanent));
        auto alert = cleanupConfirmation(c.count, c.allRegenerable, c.permanent, c.overrides);
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.informative, c.informative);
        // Cancel has to stay at index 0: the answer to an alert is a button index, and the
        // headless platform answers 0.
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", c.button}));
    }
}

// The results show the argument order: moved to Trash, permanently deleted, skipped, then for a
// cancelled run the items not processed, and last the partly deleted ones. So (2, 1, 0, 3, 2)
// reads 2 moved, 1 deleted, 0 skipped, 3 not processed, 2 partly deleted. Zero counts of deleted
// and partly deleted items are left out, while moved and skipped are shown even at 0.
TEST(CleanupTexts, StatusLines) {
    EXPECT_EQ(cleanupCompleteLine(3, 0, 0), "Cleanup complete · 3 moved to Trash · 0 skipped · Rescan to refresh totals");
    EXPECT_EQ(cleanupCompleteLine(1, 2, 1),
              "Cleanup complete · 2 permanently deleted · 1 moved to Trash · 1 skipped · Rescan to refresh totals");
    EXPECT_EQ(cleanupCancelledLine(1, 0, 0, 4), "Cleanup cancelled · 1 moved to Trash · 0 skipped · 4 not processed");
    // An item whose deletion stopped part-way is neither deleted nor skipped.
    EXPECT_EQ(cleanupCompleteLine(0, 0, 1, 1),
              "Cleanup complete · 1 partly deleted · 0 moved to Trash · 1 skipped · Rescan to refresh totals");
    EXPECT_EQ(cleanupCancelledLine(2, 1, 0, 3, 2),
              "Cleanup cancelled · 1 permanently deleted · 2 partly deleted · 2 moved to Trash · 0 skipped · 3 not "
              "processed");
    EXPECT_EQ(partlyDeletedText(1, "Stopped."), "Partly deleted: 1 item removed before it stopped. Stopped.");
    EXPECT_EQ(quickCleanupSummary(1, 0), "1 staged for review · 0 kept · Nothing moved");
    EXPECT_EQ(quickCleanupSummary(0, 2), "0 staged for review · 2 kept · Nothing moved");
    EXPECT_EQ(quickCleanupCancelledLine(2), "Check cancelled · 2 added for review · Nothing moved");
}

// Singular and plural forms are checked on both sides of one, since these lines build their nouns
// from the count.
TEST(CleanupTexts, PageAndCard) {
    EXPECT_EQ(cleanupPageSubtitle(false, false), "Review Trash, or scan a folder to find cleanup candidates.");
    EXPECT_EQ(cleanupPageSubtitle(true, false), "Pick caches, dependencies and builds to clean up.");
    EXPECT_EQ(cleanupPageSubtitle(true, true),
              "Review your folders and choose how to clean up. Items with issues are kept.");
    EXPECT_EQ(stagedSummary(1, std::string("4 KB")), "1 item · 4 KB exclusive allocation");
    // An absent size is worded as unknown, so that it can't be mistaken for an allocation of zero.
    EXPECT_EQ(stagedSummary(3, std::nullopt), "3 items · Unknown exclusive allocation");
    EXPECT_EQ(cleanupFooter(0, 3), "Trash still uses disk space until it is emptied.");
    // The first argument is the permanent part and the second the total: 3 staged with 1 permanent
    // leaves 2 for Trash. With no permanent item the footer drops the counts altogether.
    EXPECT_EQ(cleanupFooter(1, 3), "1 to delete permanently · 2 to Trash after confirmation.");
    EXPECT_EQ(addedAnywayLine(1), "Added anyway · 1 item not checked");
    EXPECT_EQ(addedAnywayLine(4), "Added anyway · 4 items not checked");
    EXPECT_EQ(rebuildableSummary(1, "2 MB"), "1 folder · 2 MB");
    EXPECT_EQ(rebuildableSummary(9, "2 MB"), "9 folders · 2 MB");
    EXPECT_EQ(rebuildableReviewTitle(1, "2 MB"), "Review 1 item (2 MB)…");
    EXPECT_EQ(rebuildableReviewTitle(2, "2 MB"), "Review 2 items (2 MB)…");
}

// Without a window nobody can answer, so the platform returns index 0 for every alert here. That
// keeps the data only as long as each question lists Cancel first, which is why the buttons of the
// real confirmation are used.
TEST(CleanupTexts, AProgramWithoutWindowsNeverConfirms) {
    HeadlessPlatform platform;
    AlertRequest confirmation;
    confirmation.buttons = cleanupConfirmation(2, false, 1, {}).buttons;
    EXPECT_EQ(platform.showAlert(confirmation), 0u) << "Cancel, not Clean Up";
    AlertRequest incomplete;
    incomplete.buttons = {"Cancel", "Add Anyway"};
    EXPECT_EQ(platform.showAlert(incomplete), 0u);
    AlertRequest done;
    done.buttons = {"Done"};
    EXPECT_EQ(platform.showAlert(done), 0u);
}

// Gives each test a model with a small scan and a disk check replaced by a recorder. Tests steer
// that check through failing and cancelAfter before they start a run, and read checked, trashed
// and deleted once the model is idle again.
class ReviewedCleanup : public ModelTest {
protected:
    void SetUp() override {
        // Stands in for the check of an item on disk. Only the first id of a call is recorded, so
        // the list must not be empty; the remaining arguments are accepted and ignored. The lock
        // covers the recorder because the check may be called away from the test's own thread.
        services.preflight = [this](const std::vector<int64_t>& ids, auto&&...) {
            std::lock_guard<std::mutex> lock(mutex);
            checked.push_back(ids.front());
            // The id is recorded before it is refused, so checked also lists refused items. The
            // error's last text is what the model later shows as the reason the item was kept.
            if (ids.front() == failing) {
                throw diskcore::EngineError("Cleanup", 1, "Checked and refused.");
            }
            // The current id is already in checked at this point. With cancelAfter = 2 the first
            // two checks pass, and the third finds a size of 3 and cancels.
            if (cancelAfter && static_cast<int>(checked.size()) > *cancelAfter) {
                throw diskcore::CancelledError();
            }
        };
        // The tree exists only in memory. Blob lies two levels below caches, which gives the tests
        // a direct child folder, a deeper file and, in build and notes, items that overlap with
        // neither. The three copies share one size so that they can form a duplicate group.
        TreeBuilder tree("/root");
        caches = tree.folder(0, "caches");
        inner = tree.folder(caches, "inner");
        innerFile = tree.file(inner, "blob", 300);
        build = tree.folder(0, "build");
        tree.file(build, "out.o", 200);
        notes = tree.file(0, "notes.txt", 50);
        copyA = tree.file(0, "copy-a", 10);
        copyB = tree.file(0, "copy-b", 10);
        copyC = tree.file(0, "copy-c", 10);
        scanTo(tree.build());
    }

    // The wait is bounded, so a run that never ends can't hang the suite. It looks at busy alone,
    // so it also returns at once when a run was refused; tests must check separately whether
    // anything happened.
    void waitIdle() {
        waitUntil([&] { return !model().busy(); }, 20000);
        settle();
    }

    // Runs the cleanup of the staged set with operations that record calls
    // and touch nothing.
    void runRecorded(NodeIDSet permanent = {}) {
        // Building the list from the set itself meets the start checks, which want exactly the
        // staged ids, each once. Call this after setStaged; a later change to the set isn't picked
        // up.
        NodeIDList ids(model().staged().begin(), model().staged().end());
        model().performReviewedCleanup(
            ids, permanent,
            [this](const std::string& path, const diskcore::FileIdentity&, const diskcore::CancellationToken&) {
                deleted.push_back(path);
                // Reports one removed item and no error, so the run counts the path as fully
                // deleted.
                return diskcore::PermanentDeletion::Removal{1, {}};
            },
            [this](const std::string& path, const diskcore::FileIdentity&) {
                trashed.push_back(path);
                // A returned path tells the run that the item arrived in Trash; the start tests
                // return an empty optional instead.
                return std::optional<std::string>("/trash/" + path);
            });
        waitIdle();
    }

    std::mutex mutex;
    std::vector<int64_t> checked;
    // The id whose check is refused; -1 means none.
    int64_t failing = -1;
    // Number of checks that pass before the next one cancels. Empty means that no check cancels.
    std::optional<int> cancelAfter;
    std::vector<std::string> trashed, deleted;
    int64_t caches = 0, inner = 0, innerFile = 0, build = 0, notes = 0, copyA = 0, copyB = 0, copyC = 0;
};

// A refused start must leave no trace: the progress text keeps the marker "before", no path
// reaches the Trash operation and no item is checked. All cases share one model, so each has to
// undo its own arrangement before the next begins.
TEST_F(ReviewedCleanup, StartChecksRefuseSilently) {
    auto& m = model();
    m.setStaged({notes, build}, testSeam());
    m.setProgress("before", testSeam());
    struct Case {
        const char* name;
        NodeIDList ids;
        NodeIDSet permanent;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    // The empty list also empties the staging set, otherwise the two would differ and the case
    // would only repeat the next one. The repeated id covers a list that equals the staging set
    // once duplicates are dropped, so comparing the two as sets would let it through.
    const Case cases[] = {
        {"empty list", {}, {}, [&] { m.setStaged({}, testSeam()); }, [&] { m.setStaged({notes, build}, testSeam()); }},
        {"ids differ from the staging set", {notes}, {}, {}, {}},
        {"a repeated id", {notes, build, notes}, {}, {}, {}},
        {"permanent set outside the staging set", {notes, build}, {caches}, {}, {}},
        {"busy", {notes, build}, {}, [&] { m.setBusy(true, testSeam()); }, [&] { m.setBusy(false, testSeam()); }},
        {"Easy Move runs", {notes, build}, {}, [&] { m.feature<EasyMoveModel>().setBusy(true); }, [&] { m.feature<EasyMoveModel>().setBusy(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Most cases arrange nothing; an empty std::function would throw when called, hence the
        // test before each call.
        if (c.arrange) c.arrange();
        m.performReviewedCleanup(c.ids, c.permanent, {}, [&](const std::string& path, const diskcore::FileIdentity&) {
            trashed.push_back(path);
            return std::optional<std::string>();
        });
        settle();
        EXPECT_EQ(m.progress(), "before");
        EXPECT_TRUE(trashed.empty());
        if (c.restore) c.restore();
        // Compared after restore, because the first case empties the set on purpose and puts it
        // back.
        EXPECT_EQ(m.staged(), (NodeIDSet{notes, build}));
    }
    EXPECT_TRUE(checked.empty());
}

// The confirmation hands the run the staging set's own list. Taken before
// the set changed, that list is what the set was and starts nothing; equal
// to the set again (changed and changed back) it starts the run, as while
// the set is untouched.
TEST_F(ReviewedCleanup, TheStagingSetsListStartsTheRunOnlyWhileItIsTheSet) {
    auto& m = model();
    struct Case {
        const char* name;
        NodeIDSet listed;                 // the set when its list is taken
        std::vector<NodeIDSet> changes;   // what the set becomes afterwards
        bool starts;
    };
    const Case cases[] = {
        {"an item staged since", {notes}, {{notes, build}}, false},
        {"an item unstaged since", {notes, build}, {{notes}}, false},
        {"another item in its place", {notes}, {{build}}, false},
        {"untouched", {notes, build}, {}, true},
        {"changed and changed back", {notes, build}, {{notes}, {notes, build}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.setStaged(c.listed, testSeam());
        // Held across the changes below. The cases depend on it still showing the ids from this
        // moment, even though the model's set moves on.
        const auto list = m.stagedList();
        EXPECT_EQ(*list, NodeIDList(c.listed.begin(), c.listed.end()));
        for (const auto& set : c.changes) {
            m.setStaged(set, testSeam());
        }
        // A run that starts calls the check for its items, so a non-empty recorder is the sign of
        // a start. It has to be emptied here or an earlier case that started would count for this
        // one.
        checked.clear();
        m.performReviewedCleanup(*list, {}, {}, [&](const std::string& path, const diskcore::FileIdentity&) {
            trashed.push_back(path);
            return std::optional<std::string>();
        });
        waitIdle();
        EXPECT_EQ(checked.empty(), !c.starts);
        if (!c.starts) {
            // The back of changes exists here, because each case that must not start has at least
            // one change; the untouched case starts.
            EXPECT_EQ(m.staged(), c.changes.back()) << "the set stays as it is";
        }
    }
}

// Five items fail for three different reasons, all found from the scan and the staging data alone.
// Each still counts as skipped and the run finishes normally, with staging set, candidates and App
// Data entries cleared.
TEST_F(ReviewedCleanup, ChecksBeforeTheDiskFailItemsAndTheRunGoesOn) {
    auto& m = model();
    // Taken before the run, to show afterwards that a run which removed nothing doesn't ask the AI
    // sessions page to refresh.
    const QUuid refresh = m.feature<AISessionsWorkspaceModel>().refreshID();
    // A folder and a file inside it, an id beyond the scan, and two App Data
    // items without a library root.
    m.setStaged({caches, innerFile, 9999, build, notes}, testSeam());
    m.feature<AppDataReviewModel>().stagedAppData()[build] = "/root/build";
    m.feature<AppDataReviewModel>().stagedAppData()[notes] = "/root/notes.txt";
    m.setQuickCleanupCandidateIDs({caches, build}, testSeam());
    // Opened first so that the closing by the run can be seen at the end.
    m.setShowCleanup(true);
    runRecorded();
    const auto& failures = m.quickCleanupFailures();
    // Both sides of an overlap fail, and each message names its own item first. Neither the parent
    // nor the child is silently preferred.
    EXPECT_EQ(failures.at(caches), "Cleanup candidates " + std::to_string(caches) + " and " +
                                       std::to_string(innerFile) + " overlap. Select only one parent path.");
    EXPECT_EQ(failures.at(innerFile), "Cleanup candidates " + std::to_string(innerFile) + " and " +
                                          std::to_string(caches) + " overlap. Select only one parent path.");
    EXPECT_EQ(failures.at(9999), "Cleanup candidate 9999 is not present in the scan.");
    EXPECT_EQ(failures.at(build), "App reference changed. Refresh App Data.");
    EXPECT_EQ(failures.at(notes), "App reference changed. Refresh App Data.");
    EXPECT_TRUE(checked.empty()) << "no item reached the disk check";
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(m.progress(), "Cleanup complete · 0 moved to Trash · 5 skipped · Rescan to refresh totals");
    EXPECT_TRUE(m.staged().empty());
    EXPECT_TRUE(m.quickCleanupCandidateIDs().empty());
    EXPECT_TRUE(m.feature<AppDataReviewModel>().stagedAppData().empty());
    EXPECT_EQ(m.feature<AISessionsWorkspaceModel>().refreshID(), refresh) << "nothing was removed";
    EXPECT_FALSE(m.showCleanup());
    EXPECT_EQ(m.storageSection(), StorageSection::cleanup);
}

TEST_F(ReviewedCleanup, AKeptDuplicateThatIsStagedKeepsTheCopy) {
    auto& m = model();
    m.setStaged({copyA, copyB}, testSeam());
    // A selection holds all copies of the group and then those to keep. Here copyB is to be kept
    // but is staged as well, so moving both would leave no copy; both are refused, not just copyB.
    m.feature<DuplicateReviewModel>().survivorSelections()[copyA] = {{copyA, copyB}, {copyB}};
    runRecorded();
    const std::string sentence =
        "A kept duplicate is staged, covered by a staged folder, missing or changed. Review Duplicates and Cleanup "
        "again.";
    EXPECT_EQ(m.quickCleanupFailures().at(copyA), sentence);
    EXPECT_EQ(m.quickCleanupFailures().at(copyB), sentence);
    EXPECT_TRUE(trashed.empty());
}

// The run finds the groups an item concerns through every folder above a
// group's copies: a staged folder that holds the kept copy is refused like
// the staged copy, and an unrelated item is not held by the group.
TEST_F(ReviewedCleanup, AKeptDuplicateInsideAStagedFolderKeepsTheFolder) {
    auto& m = model();
    m.setStaged({caches, copyA, notes}, testSeam());
    // The kept copy lies in inner, inside the staged caches, so moving caches would take it along
    // although the file itself isn't staged.
    m.feature<DuplicateReviewModel>().survivorSelections()[copyA] = {{copyA, innerFile}, {innerFile}};
    // A second group with no staged member. It must not influence the result for the other items.
    m.feature<DuplicateReviewModel>().survivorSelections()[copyB] = {{copyB, copyC}, {copyC}};
    runRecorded();
    const std::string sentence =
        "A kept duplicate is staged, covered by a staged folder, missing or changed. Review Duplicates and Cleanup "
        "again.";
    const auto& failures = m.quickCleanupFailures();
    ASSERT_EQ(failures.count(caches), 1u);
    EXPECT_EQ(failures.at(caches), sentence);
    ASSERT_EQ(failures.count(copyA), 1u);
    EXPECT_EQ(failures.at(copyA), sentence);
    ASSERT_EQ(failures.count(notes), 1u) << "nothing of /root is on disk";
    // The unrelated item also fails, but for a reason of its own. Testing only that it failed
    // would hide a group wrongly applied to it.
    EXPECT_NE(failures.at(notes), sentence);
    EXPECT_TRUE(trashed.empty());
}

// Answer 0 is Cancel: the question is asked once, and afterwards the set is as before and the
// model isn't busy.
TEST_F(ReviewedCleanup, ConfirmationCancelledOrListChangedStartsNothing) {
    auto& m = model();
    m.setStaged({notes}, testSeam());
    platform.answers = {0};
    m.trashStaged();
    settle();
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].style, AlertRequest::Style::warning);
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.staged(), (NodeIDSet{notes}));
    EXPECT_TRUE(checked.empty());

    // Nothing staged, or busy: no alert at all.
    m.setStaged({}, testSeam());
    m.trashStaged();
    m.setStaged({notes}, testSeam());
    m.setBusy(true, testSeam());
    m.trashStaged();
    m.setBusy(false, testSeam());
    // Still the one alert from the cancelled question, so neither of the two later calls asked
    // anything.
    EXPECT_EQ(platform.alerts.size(), 1u);
}

// The switch alone doesn't make an item permanent. With ordinary folders and files the permanent
// set is empty whether it is on or off, so turning it on can't widen what is deleted for good.
TEST_F(ReviewedCleanup, PermanentSetFollowsTheSwitchAndOverrides) {
    auto& m = model();
    EXPECT_TRUE(m.deleteNodeCachesPermanently()) << "on at every start";
    // None of the hand-built folders is a dependency folder or package cache.
    m.setStaged({caches, notes}, testSeam());
    EXPECT_TRUE(m.permanentCleanupIDs().empty());
    m.setDeleteNodeCachesPermanently(false);
    EXPECT_TRUE(m.permanentCleanupIDs().empty());
}

TEST_F(ReviewedCleanup, QuickCleanupOffersWhatIsNotStagedOrKept) {
    auto& m = model();
    m.setQuickCleanupCandidateIDs({caches, inner, build, notes}, testSeam());
    EXPECT_EQ(m.easyCleanupIDs(), (NodeIDList{caches, inner, build, notes}));
    m.setStaged({caches}, testSeam());
    m.setQuickCleanupFailures({{build, "kept"}}, testSeam());
    // Of the four candidates, caches is staged, inner lies inside it and build has a recorded
    // failure, which leaves notes with its 50 bytes.
    EXPECT_EQ(m.easyCleanupIDs(), (NodeIDList{notes})) << "staged, inside a staged folder, or kept";
    EXPECT_EQ(m.easyCleanupBytes(), 50);
    // Changes how the map measures sizes; the amount offered for cleanup must not follow it.
    m.setAllocated(false);
    m.setMapMeasure(MapMeasure::files);
    EXPECT_EQ(m.easyCleanupBytes(), 50) << "always the allocated size";
}

// Trace of the second part: caches and build pass and are staged, inner is dropped because caches
// already contains it, and notes is refused by the check. That gives 2 staged and 1 kept; the
// covered folder is counted in neither.
TEST_F(ReviewedCleanup, QuickCleanupStagesSkipsCoveredAndKeepsFailures) {
    auto& m = model();
    // Nothing on offer: nothing at all happens.
    m.setProgress("before", testSeam());
    m.stageEasyCleanup();
    settle();
    EXPECT_EQ(m.progress(), "before");

    m.setQuickCleanupCandidateIDs({caches, inner, build, notes}, testSeam());
    // Staged beforehand so that adding its ancestor must replace it. Keeping both would leave an
    // overlap, which the cleanup run refuses.
    m.setStaged({innerFile}, testSeam());
    failing = notes;
    m.stageEasyCleanup();
    waitIdle();
    EXPECT_EQ(m.progress(), "2 staged for review · 1 kept · Nothing moved") << "inner is covered by caches";
    EXPECT_EQ(m.staged(), (NodeIDSet{caches, build})) << "caches replaced the staged file inside it";
    EXPECT_EQ(m.quickCleanupFailures().at(notes), "Checked and refused.");
    EXPECT_EQ(m.storageSection(), StorageSection::cleanup);
}

TEST_F(ReviewedCleanup, QuickCleanupCancelledKeepsWhatWasAdded) {
    auto& m = model();
    // The candidates are taken in this order: notes and copyA pass, the check of copyB cancels,
    // and build is not staged although it was added to the tree first.
    m.setQuickCleanupCandidateIDs({notes, copyA, copyB, copyC, build}, testSeam());
    cancelAfter = 2;
    m.stageEasyCleanup();
    waitIdle();
    EXPECT_EQ(m.progress(), "Check cancelled · 2 added for review · Nothing moved");
    EXPECT_EQ(m.staged(), (NodeIDSet{notes, copyA}));
}

// A request is accepted or refused as a whole. Whatever is accepted records which copies survive,
// and the cleanup run relies on that record later.
TEST_F(ReviewedCleanup, DuplicateCopiesKeepACopyOfEveryGroup) {
    auto& m = model();
    m.feature<DuplicateReviewModel>().setGroups({.value = {DuplicateGroup("10:a", {copyA, copyB, copyC}, 20)}});
    // Every copy of the group: refused.
    m.feature<DuplicateReviewModel>().stageDuplicateCopies({copyA, copyB, copyC});
    settle();
    EXPECT_TRUE(m.staged().empty());
    // An id outside the groups: refused although the others are copies.
    m.feature<DuplicateReviewModel>().stageDuplicateCopies({copyA, notes});
    settle();
    EXPECT_TRUE(m.staged().empty());
    // The refused requests must not leave a survivor record either, or it would restrict later
    // runs for a choice that was never made.
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().survivorSelections().empty());

    m.feature<DuplicateReviewModel>().stageDuplicateCopies({copyA, copyB});
    waitIdle();
    EXPECT_EQ(m.staged(), (NodeIDSet{copyA, copyB}));
    ASSERT_EQ(m.feature<DuplicateReviewModel>().survivorSelections().count(copyA), 1u);
    // Three copies with copyA and copyB staged leave copyC as the one to keep.
    EXPECT_EQ(m.feature<DuplicateReviewModel>().survivorSelections().at(copyA),
              (DuplicateSurvivorSelection{{copyA, copyB, copyC}, {copyC}}));

    // A new choice clears the group's old copies first.
    m.feature<DuplicateReviewModel>().stageDuplicateCopies({copyC});
    waitIdle();
    EXPECT_EQ(m.staged(), (NodeIDSet{copyC}));
    // The record stays under copyA although copyA is now a kept copy, so the key identifies the
    // group and not what is staged. Staging copyC alone turns the kept set into copyA and copyB.
    EXPECT_EQ(m.feature<DuplicateReviewModel>().survivorSelections().at(copyA).kept, (std::set<int64_t>{copyA, copyB}));
}

// Staging other would leave kept as the only survivor, but kept goes to Trash with its staged
// folder. The request is refused with a message, and the staging set stays as it was.
TEST_F(ReviewedCleanup, ADuplicateKeptInsideAStagedFolderIsRefused) {
    auto& m = model();
    TreeBuilder tree("/root");
    int64_t folder = tree.folder(0, "folder");
    int64_t kept = tree.file(folder, "copy", 10);
    int64_t other = tree.file(0, "copy", 10);
    // Replaces the fixture's scan, so the ids from SetUp no longer belong to the model's tree in
    // this test.
    scanTo(tree.build());
    m.feature<DuplicateReviewModel>().setGroups({.value = {DuplicateGroup("10:x", {kept, other}, 10)}});
    m.setStaged({folder}, testSeam());
    m.feature<DuplicateReviewModel>().stageDuplicateCopies({other});
    settle();
    EXPECT_EQ(m.message(),
              "A kept duplicate is staged, covered by a staged folder, missing or changed. Review Duplicates and "
              "Cleanup again.");
    EXPECT_EQ(m.staged(), (NodeIDSet{folder}));
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().survivorSelections().empty());
}

// --- The Trash records written ahead ---

// Records which paths were prepared; moves nothing.
class CountingTrash final : public diskcore::TrashMover {
public:
    std::string moveToTrash(const std::string& path, std::optional<diskcore::FileIdentity>) override { return path; }
    // Called by the threads that write records ahead while the moving thread asks prepared(), so
    // both take the lock.
    void prepare(const std::vector<std::string>& paths) override {
        std::lock_guard lock(m_mutex);
        m_prepared.insert(paths.begin(), paths.end());
    }
    bool prepared(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_prepared.count(path) > 0;
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_prepared;
};

// A run over `count` items that moves every third one: how many moves found
// their record not ready.
std::string moveEveryThird(int count) {
    CountingTrash trash;
    std::vector<std::string> paths;
    for (int at = 0; at < count; ++at) {
        paths.push_back("/run/item" + std::to_string(at));
    }
    int unready = 0;
    {
        // Declared after trash and paths and confined to its own block, so it is gone before
        // either of them.
        TrashRecordsAhead records(trash, paths);
        for (size_t at = 0; at < paths.size(); at += 3) {
            // Has to come before the move of the same path: when it returns, the record must
            // exist, whether a thread wrote it ahead or this call did.
            records.before(paths[at]);
            unready += trash.prepared(paths[at]) ? 0 : 1;
        }
        // Called once after the last move, when no further path will be announced.
        records.settle();
    }
    return std::to_string(unready) + " moved before their record";
}

TEST(TrashRecordsAheadThreadLimit, EveryRecordIsReadyBeforeItsMoveWithTheThreadsThereAre) {
    // No thread at all (the moves write the records themselves), one of the
    // two, and both; over more items than the records run ahead of the
    // moves, so that the moves ask for more on the way.
    for (int threads : {0, 1, 2}) {
        SCOPED_TRACE(threads);
        auto outcome = diskcore::test::withThreadLimit(threads, [] { return moveEveryThird(12000); }, 60);
        // No outcome means the limit couldn't be set, which says nothing about the records, so the
        // test is skipped and not failed.
        if (!outcome) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        EXPECT_EQ(*outcome, "0 moved before their record");
    }
}

// Records which paths were prepared and when, on the run's clock; moves
// nothing.
class TimedTrash final : public diskcore::TrashMover {
public:
    // Keeps a reference, so the clock must outlive this object.
    explicit TimedTrash(const std::atomic<double>& clock) : m_clock(clock) {}
    std::string moveToTrash(const std::string& path, std::optional<diskcore::FileIdentity>) override { return path; }
    void prepare(const std::vector<std::string>& paths) override {
        std::lock_guard lock(m_mutex);
        for (const std::string& path : paths) {
            // emplace keeps the first time if a path is prepared again, so the measured age is the
            // longest one and a later write can't hide an early one.
            m_prepared.emplace(path, m_clock.load());
        }
    }
    // Empty when the path has no record yet, which the test counts separately from a record that
    // is too old.
    std::optional<double> preparedAt(const std::string& path) {
        std::lock_guard lock(m_mutex);
        auto found = m_prepared.find(path);
        return found == m_prepared.end() ? std::nullopt : std::optional<double>(found->second);
    }

private:
    // Atomic because prepare may read it from a record thread while the test moves the time
    // forward.
    const std::atomic<double>& m_clock;
    std::mutex m_mutex;
    std::map<std::string, double> m_prepared;
};

// Whatever the moves' pace, every record is ready before its move and none
// was written longer before it than the Trash uses a prepared record (an
// older one is thrown away, and its move writes and syncs a record of its
// own): the records run only as far ahead as the moves reach in a few
// seconds.
TEST(TrashRecordsAheadPace, NoRecordIsWrittenLongerBeforeItsMoveThanTheTrashUsesIt) {
    // Over 12000 moves these paces span 1.2, 60 and 240 simulated seconds. A fixed number of
    // records ahead that suits the fastest pace could be far too early at the slowest, so the lead
    // has to adapt.
    for (double secondsPerMove : {0.0001, 0.005, 0.02}) {
        SCOPED_TRACE(secondsPerMove);
        std::atomic<double> clock{0};
        TimedTrash trash(clock);
        constexpr size_t kItems = 12000;
        auto pathAt = [](size_t at) { return "/run/item" + std::to_string(at); };
        int unready = 0;
        double oldest = 0;
        {
            // The records read the simulated clock too, so they see the pace of the moves without
            // the test waiting for real time.
            TrashRecordsAhead records(trash, kItems, pathAt, [&] { return clock.load(); });
            for (size_t at = 0; at < kItems; ++at) {
                records.before(pathAt(at));
                if (auto written = trash.preparedAt(pathAt(at))) {
                    // A record written at 1.0 whose move comes at 3.0 has an age of 2.0; the
                    // largest age over all moves is kept.
                    oldest = std::max(oldest, clock.load() - *written);
                } else {
                    ++unready;
                }
                // Time advances only after the move, so a record written within before() has an
                // age of 0. Only this thread stores the clock, so loading and then storing loses
                // no update.
                clock.store(clock.load() + secondsPerMove);
            }
            records.settle();
        }
        EXPECT_EQ(unready, 0);
        // The limit is taken from the Trash implementation itself, so the test follows if that age
        // is changed.
        EXPECT_LE(oldest, diskcore::FreedesktopTrash::kPreparedAge);
    }
}

}  // namespace
}  // namespace zizarer::test
