// SPDX-License-Identifier: MIT
// The Easy Move model with a fake engine and a fake folder panel.
#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>

#include "ModelTestSupport.h"
#include "diskcore/scan/ScanResult.h"
#include "model/easyMove/EasyMoveModel.h"

namespace zizarer::test {
namespace {

using diskcore::EasyMovePlan;
using diskcore::EasyMoveRecord;

// Answers from scripted outcomes; counts its calls. Used on the worker.
struct FakeEngine final : EasyMoveEngine {
    // What the fake answers and what it was asked. It lives apart from the engine because the
    // model gets its engines from a factory; a test can change the script between steps and read
    // its counters whichever engine instance did the work.
    struct Script {
        std::vector<EasyMoveRecord> records;
        std::vector<diskcore::EasyMoveUnreadableRecord> unreadable;
        int failPrepareAt = 0;  // 1-based; 0 never
        // Counted over the script's whole life, not per batch: with 2, the first execute succeeds
        // and the second throws. The counter is raised before the comparison, so it is at least 1
        // and a value of 0 matches no call.
        int failExecuteAt = 0;
        std::optional<std::string> restoreMessage;
        // Atomic because the worker raises them while the test thread may read them.
        std::atomic<int> prepares{0}, executes{0}, histories{0};
        std::vector<diskcore::EasyMoveRequest> requests;
        // Guards the request list while prepare adds to it.
        std::mutex lock;
    };
    std::shared_ptr<Script> s;
    explicit FakeEngine(std::shared_ptr<Script> script) : s(std::move(script)) {}
    std::vector<EasyMoveRecord> history() override {
        ++s->histories;
        return s->records;
    }
    // Goes through history, so this call raises the same counter, and adds the records that could
    // not be read.
    diskcore::EasyMoveHistory readHistory() override { return {history(), s->unreadable}; }
    // Stores the request before the scripted failure is considered, so a refused request can still
    // be inspected. The destination joins folder and name: "/mnt/backup" and "4-photo.jpg" give
    // "/mnt/backup/4-photo.jpg", with "x" standing in when no name was given.
    EasyMovePlan prepare(const diskcore::EasyMoveRequest& r, const diskcore::CancellationToken&) override {
        {
            std::lock_guard lock(s->lock);
            s->requests.push_back(r);
        }
        if (++s->prepares == s->failPrepareAt) throw diskcore::EasyMoveError::unsafe("invalid destination name");
        EasyMovePlan plan;
        plan.id = diskcore::Uuid::random();
        plan.source = r.source;
        plan.destination = r.destinationFolder + "/" + r.destinationName.value_or("x");
        plan.copyRequired = true;
        return plan;
    }
    // Returns a completed record for the plan it was given and touches no files. The scripted
    // failure throws instead, which is how a batch is stopped halfway.
    EasyMoveRecord execute(const EasyMovePlan& plan, const diskcore::CancellationToken&) override {
        if (++s->executes == s->failExecuteAt) throw diskcore::EasyMoveError::failed("move item: No space left on device");
        EasyMoveRecord r;
        r.plan = plan;
        r.phase = EasyMoveRecord::Phase::completed;
        return r;
    }
    // Ignores the id, so tests can restore a default record; the scripted message is the only part
    // of the answer that varies.
    EasyMoveRecord rollback(const diskcore::Uuid&, const diskcore::CancellationToken&) override {
        EasyMoveRecord r;
        r.phase = EasyMoveRecord::Phase::restored;
        r.message = s->restoreMessage;
        return r;
    }
};

// Builds five nodes whose ids follow the order of appending: 0 is the root, 1 and 2 the folders a
// and b, 3 and 4 a photo.jpg in each. The equal names matter, because moved into one folder they
// would collide without the ids in their names.
diskcore::ScanResult copiesScan() {
    diskcore::ScanResult scan;
    scan.rootPath = "/data";
    diskcore::DiskNodeRecord root;
    root.name = "data";
    root.isDirectory = true;
    scan.append(root);
    for (const char* name : {"a", "b"}) {
        diskcore::DiskNodeRecord folder;
        folder.name = name;
        folder.isDirectory = true;
        folder.parent = 0;
        scan.append(folder);
    }
    for (int64_t parent : {1, 2}) {
        diskcore::DiskNodeRecord file;
        file.name = "photo.jpg";
        file.parent = parent;
        scan.append(file);
    }
    // Children are linked after the nodes exist, since the lists refer to them by id.
    scan.setChildren(0, {1, 2});
    scan.setChildren(1, {3});
    scan.setChildren(2, {4});
    return scan;
}

// Holds a model with two fakes: a factory that hands out engines on the shared script, and a
// folder panel that notes its title and returns the chosen folder. The model is declared last and
// so destroyed first, because both callbacks use the members above it.
class EasyMoveModelTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeEngine::Script> script = std::make_shared<FakeEngine::Script>();
    // The folder the fake panel answers with; an empty value is a cancelled panel.
    std::optional<std::string> chosen = "/mnt/backup";
    std::vector<std::string> panels;
    // Read at each call of the factory, so a test can make the store fail and later let it open
    // with the same model.
    bool storeFails = false;
    EasyMoveModel model{[this]() -> std::unique_ptr<EasyMoveEngine> {
                            if (storeFails) throw diskcore::EasyMoveError::failed("create journal: Permission denied");
                            return std::make_unique<FakeEngine>(script);
                        },
                        [this](const EasyMoveModel::FolderPanel& panel) {
                            panels.push_back(panel.title);
                            return chosen;
                        }};
    // Waits until the model is idle, then runs the event loop so that queued results arrive. The
    // second pass is for work queued by handlers that ran in the first. A timeout here ends this
    // helper and marks the test failed, but the calling test goes on.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(EasyMoveModelTest, AnInvalidCopySelectionOpensTheSheetWithItsSentenceAndNoPanel) {
    const diskcore::ScanResult scan = copiesScan();
    std::vector<int64_t> tooMany(201);
    for (size_t i = 0; i < tooMany.size(); ++i) tooMany[i] = 3;
    // The first four lists are a repeated id, an id beyond the nodes 0 to 4, a folder and the
    // root.
    const std::vector<std::vector<int64_t>> invalid{{3, 3}, {9}, {1}, {0}, tooMany};
    for (const auto& ids : invalid) {
        // Clears the sheet and the error, so each list has to produce both by itself and cannot
        // pass on what the previous one left.
        model.setPresented(false);
        model.setError(std::nullopt);
        model.reviewCopies(ids, scan, {});
        EXPECT_TRUE(model.isPresented());
        EXPECT_EQ(model.error(), std::string(EasyMoveModel::kInvalidCopies));
    }
    EXPECT_TRUE(panels.empty());
    model.setPresented(false);
    model.reviewCopies({}, scan, {});
    EXPECT_FALSE(model.isPresented()) << "an empty list changes nothing";
}

TEST_F(EasyMoveModelTest, CopiesArePlannedInOrderWithTheirIdsInTheirNames) {
    const diskcore::ScanResult scan = copiesScan();
    // The ids are given in descending order, so the plans show that the given order is kept and
    // not sorted.
    model.reviewCopies({4, 3}, scan, {"/x"});
    // Busy and the status are set before the call returns; the plans come from the worker and need
    // settle.
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.status(), "Verifying selected copies…");
    settle();
    ASSERT_EQ(model.batchPlans().size(), 2u);
    EXPECT_EQ(model.batchPlans()[0].destination, "/mnt/backup/4-photo.jpg");
    EXPECT_EQ(model.batchPlans()[1].destination, "/mnt/backup/3-photo.jpg");
    // The first request is for id 4, the photo in folder b.
    EXPECT_EQ(script->requests[0].source, "/data/b/photo.jpg");
    EXPECT_FALSE(script->requests[0].leaveSourceLink);
    EXPECT_EQ(model.status(), std::nullopt);
}

TEST_F(EasyMoveModelTest, ABatchStopsAtItsFirstFailureAndCountsWhatMoved) {
    const diskcore::ScanResult scan = copiesScan();
    model.reviewCopies({3, 4}, scan, {});
    settle();
    // Set after planning, so both plans exist: the first move succeeds, the second throws, and the
    // count reads 1 of 2.
    script->failExecuteAt = 2;
    model.confirmBatch();
    settle();
    EXPECT_EQ(model.error(),
              "Moved 1 of 2. Easy Move stopped: move item: No space left on device. Open move history to recover or "
              "restore.");
    EXPECT_TRUE(model.batchPlans().empty());
    EXPECT_EQ(model.status(), std::nullopt);

    // A store that cannot be opened fails the batch before its first move; the history's
    // reload behind it fails the same way and must not replace the batch's count.
    std::atomic<int> attempts = 0;
    // The factory captures the counter by reference, which holds because the model is declared
    // after it and is destroyed first.
    auto fresh = std::make_unique<EasyMoveModel>([&attempts]() -> std::unique_ptr<EasyMoveEngine> {
        ++attempts;
        throw diskcore::EasyMoveError::failed("create journal: Permission denied");
    });
    fresh->setBatchPlans({EasyMovePlan{}});
    fresh->confirmBatch();
    ASSERT_TRUE(waitUntil([&] { return !fresh->busy(); }));
    ASSERT_TRUE(waitUntil([&] { return attempts.load() >= 4; })) << "the reload never tried the store";
    // The reload's failure may still be on its way. Without this pause and the event pass the
    // check below could run before the late error had a chance to replace the batch's message.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCoreApplication::processEvents();
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
    // error begins with this text. A missing error counts as empty and fails the check instead of
    // crashing.
    EXPECT_EQ(fresh->error().value_or("").rfind("Moved 0 of 1. ", 0), 0u) << fresh->error().value_or("");
}

TEST_F(EasyMoveModelTest, AMoveReportsWhetherItReclaimedSpaceAndARestoreItsNote) {
    model.review({"/data/big", 0, "/data", {}, nullptr});
    // The panel is asked during the call to review, before the worker has finished, and its title
    // uses the last part of the path.
    EXPECT_EQ(panels, std::vector<std::string>{"Choose where to move big"});
    settle();
    ASSERT_TRUE(model.plan());
    model.confirmMove();
    EXPECT_EQ(model.status(), "Verifying and moving… Keep the destination drive connected.");
    settle();
    // A finished move uses up its plan, so it cannot be confirmed twice.
    EXPECT_FALSE(model.plan());
    EXPECT_EQ(model.status(), "Moved and verified. The original path now links to the destination.");

    // Runs a restore without a note, which must show the default sentence, and one with a note,
    // which must replace it.
    for (std::optional<std::string> note : {std::optional<std::string>(), std::optional<std::string>("Kept.")}) {
        script->restoreMessage = note;
        model.restore(EasyMoveRecord{});
        settle();
        EXPECT_EQ(model.status(), note.value_or("Restored to the original location."));
    }
}

TEST_F(EasyMoveModelTest, TheGateAndACancelledPanelChangeNothingWhileTheHistoryStillOpens) {
    // A closed gate must stop review, copies, move and restore before they open a panel or start
    // work.
    model.operationAllowed = [] { return false; };
    model.review({"/data/big", 0, "/data", {}, nullptr});
    model.reviewCopies({3}, copiesScan(), {});
    // Set by hand, since review is refused. It gives confirmMove something to refuse and
    // showHistory something to discard.
    model.setPlan(EasyMovePlan{});
    model.confirmMove();
    model.restore(EasyMoveRecord{});
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.isPresented());
    EXPECT_TRUE(panels.empty());

    // Opening the history works with the gate still closed, as it moves nothing.
    model.showHistory();
    EXPECT_TRUE(model.isPresented());
    EXPECT_FALSE(model.plan()) << "opening the history discards a ready plan";

    model.operationAllowed = [] { return true; };
    model.setPresented(false);
    // With the gate open again, the cancelled panel is now the sole reason why nothing happens.
    chosen.reset();
    model.review({"/data/big", 0, "/data", {}, nullptr});
    EXPECT_FALSE(model.isPresented());
    EXPECT_FALSE(model.busy());
}

TEST_F(EasyMoveModelTest, TheHistoryNamesTheRecordsItLeavesOut) {
    // Two readable records and one unreadable: the list must show the two while the sentence names
    // the third with its path and reason.
    script->records.resize(2);
    script->unreadable = {{"A.json", "/j/A.json", "The move journal has an unknown phase"}};
    model.showHistory();
    ASSERT_TRUE(waitUntil([&] { return model.records().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.unreadableSentence(),
              "Move history leaves out a record it cannot read: /j/A.json (The move journal has an unknown phase).");
    script->unreadable.clear();
    // Reading again after the entry is gone must also clear the old sentence.
    model.reload();
    ASSERT_TRUE(waitUntil([&] { return model.unreadableSentence().empty(); })) << "a repaired journal lists all";
}

TEST_F(EasyMoveModelTest, AStoreThatCannotBeBuiltIsReportedAndTriedAgain) {
    storeFails = true;
    model.showHistory();
    ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
    EXPECT_EQ(*model.error(),
              "Easy Move stopped: create journal: Permission denied. Open move history to recover or restore.");
    // The same model must call the factory again after its failure. The three records prove the
    // new attempt, and the earlier error has to disappear with it.
    storeFails = false;
    script->records.resize(3);
    model.showHistory();
    ASSERT_TRUE(waitUntil([&] { return model.records().size() == 3; }));
    EXPECT_EQ(model.error(), std::nullopt);
}

// The session's moves ask the desktop for a destination with their own
// panel, never the scan's folder chooser.
class SessionMoves : public ModelTest {};

TEST_F(SessionMoves, TheDestinationPanelIsTheMovesOwn) {
    // The panel is cancelled, so the review ends after asking and starts no work; the test needs
    // just the title and prompt it asked with.
    platform.chosenFolder.reset();
    model().feature<EasyMoveModel>().review({"/data/big", 0, "/data", {}, nullptr});
    ASSERT_EQ(platform.folderPanels.size(), 1u);
    EXPECT_EQ(platform.folderPanels[0].title, "Choose where to move big");
    EXPECT_EQ(platform.folderPanels[0].prompt, "Review Move");
}

}  // namespace
}  // namespace zizarer::test
