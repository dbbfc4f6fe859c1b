// SPDX-License-Identifier: MIT
// The staging set: the check, refusals, covered items, the AI-history
// question, incomplete checks and the exclusive-bytes measure.
#include "ModelTestSupport.h"
#include "agentbridge/security/AgentSecurity.h"

namespace zizarer::test {
namespace {

// Stages and unstages items of a small scanned tree and checks the staged set, the message, the
// progress text and the alerts that follow. Most tests go through stageAndWait, which returns once
// the completion callback has run, while setters that take testSeam() put the model straight into
// a state. A test that needs its own preflight drops the model, replaces services.preflight and
// runs SetUp again, which scans the tree anew. The last tests cover how a reader catches up with
// the list by revision, first through the model and then on the edit log alone.
class Staging : public ModelTest {
protected:
    // The names are chosen for the rules under test: app-old starts with app but lies beside it,
    // and main.c sits two levels below projects. Parent 0 is the root.
    void SetUp() override {
        TreeBuilder tree("/root");
        projects = tree.folder(0, "projects");
        app = tree.folder(projects, "app");
        appFile = tree.file(app, "main.c", 100);
        sibling = tree.folder(projects, "app-old");
        tree.file(sibling, "x", 50);
        claude = tree.folder(0, ".claude");
        // A second folder called projects, this one inside .claude. The session file's path is
        // what makes the model ask about history.
        int64_t projectsFolder = tree.folder(claude, "projects");
        sessions = tree.file(projectsFolder, "s.jsonl", 10);
        scanTo(tree.build());
    }

    // Stages `id` and waits for the check to end; the number of didFinish
    // calls.
    int stageAndWait(int64_t id, ExplorerModel::Authorization authorization = {}) {
        // A count instead of a flag, so that a callback that runs twice returns 2 and fails the
        // callers that expect 1.
        int finished = 0;
        model().stage(id, std::move(authorization), {}, [&finished] { ++finished; });
        // didFinish is the last step of every outcome (busy is already clear
        // then, unless the test holds it).
        waitUntil([&] { return finished > 0; });
        // Gives late work a chance to run before the count is read, so a second callback is not
        // missed.
        settle();
        return finished;
    }

    int64_t projects = 0, app = 0, appFile = 0, sibling = 0, claude = 0, sessions = 0;
};

TEST_F(Staging, AFolderReplacesStagedItemsInsideIt) {
    auto& m = model();
    EXPECT_EQ(stageAndWait(appFile), 1);
    EXPECT_EQ(m.staged(), (NodeIDSet{appFile}));
    EXPECT_EQ(m.progress(), "Added main.c to Cleanup · Nothing moved yet");
    EXPECT_EQ(stageAndWait(app), 1);
    // The set holds app alone. Had main.c stayed as well, the same 100 bytes would be listed
    // twice.
    EXPECT_EQ(m.staged(), (NodeIDSet{app}));
}

TEST_F(Staging, ParentAndChildRulesTable) {
    auto& m = model();
    // The braces are filled in by hand below with the item's own name: staging main.c inside a
    // staged app expects "Could not add main.c to cleanup.", naming the item and not the parent.
    const std::string refused = "Could not add {} to cleanup. A parent folder is already in your cleanup list.";
    struct Case {
        const char* name;
        NodeIDSet before;
        int64_t item;
        NodeIDSet after;
        bool refusal;
    };
    const Case cases[] = {
        {"a file inside a staged folder", {app}, appFile, {app}, true},
        {"a folder inside a staged grandparent", {projects}, app, {projects}, true},
        {"a folder replaces its staged file, the sibling stays", {appFile, sibling}, app, {app, sibling},
         false},
        {"a folder replaces every staged folder below it", {app, sibling}, projects, {projects}, false},
        {"a name prefix is neither parent nor child", {app}, sibling, {app, sibling}, false},
        {"the other way round", {sibling}, app, {app, sibling}, false},
        {"staging a staged item again keeps it", {app, sibling}, app, {app, sibling}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the row's starting set in place without a check, so no row depends on what the row
        // before it left behind.
        m.setStaged(c.before, testSeam());
        // Without this, the refusal text of the second row would still be there when the third row
        // expects no message.
        m.setMessage(std::nullopt);
        const int64_t id = c.item;
        EXPECT_EQ(stageAndWait(id), 1);
        NodeIDSet expected;
        for (int64_t staged : c.after) {
            expected.insert(staged);
        }
        EXPECT_EQ(m.staged(), expected);
        if (c.refusal) {
            // The id doubles as the index into the scan's nodes, which gives the bare name and not
            // the path.
            const std::string label(m.scan()->nodes[static_cast<size_t>(id)].name);
            std::string text = refused;
            text.replace(text.find("{}"), 2, label);
            EXPECT_EQ(m.message(), text);
        } else {
            // The message is dereferenced only when the expectation fails, and then it has a
            // value.
            EXPECT_FALSE(m.message()) << *m.message();
        }
    }
}

TEST_F(Staging, AStagedParentRefusesAndLeavesTheSetUnchanged) {
    auto& m = model();
    stageAndWait(app);
    stageAndWait(sibling);
    ASSERT_EQ(m.staged(), (NodeIDSet{app, sibling})) << "a name prefix is not containment";
    // Force a set that holds a folder and an item inside another staged
    // folder's child, then stage that child: the refusal must not unstage.
    m.setStaged({projects, appFile}, testSeam());
    // Two rules meet here: projects above app calls for a refusal, and main.c below it for a
    // replacement. The refusal has to win.
    EXPECT_EQ(stageAndWait(app), 1);
    EXPECT_EQ(m.message(), "Could not add app to cleanup. A parent folder is already in your cleanup list.");
    EXPECT_EQ(m.progress(), "Item needs attention · Nothing added");
    // If items below app were dropped before the parent was looked for, main.c would be gone from
    // this set.
    EXPECT_EQ(m.staged(), (NodeIDSet{projects, appFile}));
    EXPECT_FALSE(m.busy());
}

TEST_F(Staging, RefusalsCallDidFinishOnce) {
    auto& m = model();
    // Neither -1 nor 999 is a node of this small tree. A refusal must still call back, or a caller
    // waiting for the end would hang.
    EXPECT_EQ(stageAndWait(-1), 1);
    EXPECT_EQ(stageAndWait(999), 1);
    // Permission is denied from the first question on.
    EXPECT_EQ(stageAndWait(app, [] { return false; }), 1);
    m.setBusy(true, testSeam());
    EXPECT_EQ(stageAndWait(app), 1);
    m.setBusy(false, testSeam());
    // Another feature being busy blocks staging just as the model's own busy flag does.
    m.feature<EasyMoveModel>().setBusy(true);
    EXPECT_EQ(stageAndWait(app), 1);
    m.feature<EasyMoveModel>().setBusy(false);
    EXPECT_TRUE(m.staged().empty());

    // Authorization withdrawn during the check: nothing, no text.
    bool allowed = true;
    int asked = 0;
    // A known text, so that the later comparison shows whether the check got as far as writing its
    // own.
    m.setProgress("before", testSeam());
    // The first question is answered yes and each later one no, so permission holds when staging
    // starts and is gone when it is asked for again.
    EXPECT_EQ(stageAndWait(app, [&] { return ++asked == 1 ? allowed : false; }), 1);
    EXPECT_TRUE(m.staged().empty());
    // The text written at the start of the check is still there: the check did begin, and the
    // withdrawal added no text of its own.
    EXPECT_EQ(m.progress(), "Checking app…");
    EXPECT_FALSE(m.busy());
}

TEST_F(Staging, PreflightFailureAndCancellation) {
    // The old model goes before the preflight is replaced. SetUp then scans again and assigns the
    // node ids afresh.
    m_model.reset();
    services.preflight = [](auto&&...) { throw CleanupPreflightError::changedRecord("/root/projects/app"); };
    SetUp();
    auto& m = model();
    stageAndWait(app);
    // The reason comes from the thrown error, including its full path, while the opening names the
    // item by its short name.
    EXPECT_EQ(m.message(), "Could not add app to cleanup. The cleanup candidate changed: /root/projects/app.");
    EXPECT_TRUE(m.staged().empty());

    m_model.reset();
    // The parameters are spelled out here because the body needs the last one, the cancellation
    // token.
    services.preflight = [](const std::vector<int64_t>&, const diskcore::ScanResult&, const AcknowledgedReviews&,
                            const std::vector<std::string>&, const std::set<int64_t>&, const std::string&,
                            const diskcore::CancellationToken& cancel) {
        // Holds the check open until it is cancelled, so the test cannot lose a race against a
        // check that ends by itself.
        while (!cancel.isCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cancel.throwIfCancelled();
    };
    SetUp();
    int finished = 0;
    // Called directly, since stageAndWait would block on the held check and never reach the cancel
    // below.
    model().stage(app, {}, {}, [&] { ++finished; });
    // The model is busy as soon as stage returns, before the check has ended.
    EXPECT_TRUE(model().busy());
    model().cancel();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(model().progress(), "Check cancelled · Nothing added");
    EXPECT_FALSE(model().busy());
    // A cancelled check is reported through the progress text only, not as an error message.
    EXPECT_FALSE(model().message());
}

TEST_F(Staging, AISessionHistoryAsksFirst) {
    auto& m = model();
    ASSERT_EQ(m.feature<AISessionsWorkspaceModel>().sessionProvider(sessions), ConversationArchiveModel::Provider::claude);
    EXPECT_EQ(m.feature<AISessionsWorkspaceModel>().sessionProvider(app), std::nullopt);
    // Each answer is the index of the button to press: 0 archives, 1 goes on to the review and 2
    // cancels.
    platform.answers = {0};
    EXPECT_EQ(stageAndWait(sessions), 1);
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].message, "Keep the conversation before cleaning up?");
    EXPECT_EQ(platform.alerts[0].buttons,
              (std::vector<std::string>{"Archive Conversations…", "Review for Cleanup", "Cancel"}));
    // Choosing the archive opens the AI sessions workspace with the file's provider selected, and
    // leaves the file unstaged.
    EXPECT_EQ(m.workspace(), Workspace::aiSessions);
    EXPECT_EQ(m.feature<ConversationArchiveModel>().provider(), ConversationArchiveModel::Provider::claude);
    EXPECT_TRUE(m.staged().empty());
    platform.answers = {2};
    stageAndWait(sessions);
    EXPECT_TRUE(m.staged().empty());
    platform.answers = {1};
    stageAndWait(sessions);
    EXPECT_EQ(m.staged(), (NodeIDSet{sessions}));
}

TEST_F(Staging, IncompleteCheckAcceptedWithAddAnyway) {
    m_model.reset();
    auto review = diskcore::CleanupIncompleteReview::withDetails(1, {"/root/projects/app/locked: unreadable"});
    // Set by hand on this review. The next test leaves the value that withDetails gave and expects
    // no alert.
    review.canAcknowledge = true;
    services.preflight = [review](const std::vector<int64_t>&, const diskcore::ScanResult&,
                                  const AcknowledgedReviews& acknowledged, auto&&...) {
        // Fails as long as no review has been acknowledged and passes otherwise, so app can only
        // be staged after the question was answered.
        if (acknowledged.empty()) {
            throw CleanupPreflightError::incompleteRescan("/root/projects/app", review);
        }
    };
    SetUp();
    auto& m = model();
    // Index 1 is "Add Anyway" here. Cancel comes first in this alert, unlike the one about
    // conversations.
    platform.answers = {1};
    stageAndWait(app);
    ASSERT_EQ(platform.alerts.size(), 1u);
    const auto& alert = platform.alerts[0];
    EXPECT_EQ(alert.message, "app couldn’t be fully checked");
    // A search from the end limited to position 0 is a prefix test, so the rest of the text may
    // change freely.
    EXPECT_EQ(alert.informative.rfind("1 unreadable or excluded item was skipped.", 0), 0u);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Add Anyway"}));
    EXPECT_EQ(m.staged(), (NodeIDSet{app}));
    // The accepted review is kept under the item's id, equal to the one the preflight threw.
    ASSERT_EQ(m.incompleteCleanup().count(app), 1u);
    EXPECT_EQ(m.incompleteCleanup().at(app), review);

    platform.answers = {0};
    // Unstaging also forgets the accepted review. The next attempt therefore has to ask again, and
    // this time the answer is Cancel.
    m.unstage(app);
    EXPECT_TRUE(m.incompleteCleanup().empty());
    stageAndWait(app);
    EXPECT_EQ(m.progress(), "Nothing added · Keep exploring");
    EXPECT_TRUE(m.staged().empty());
}

TEST_F(Staging, IncompleteCheckThatCannotBeAccepted) {
    m_model.reset();
    auto review = diskcore::CleanupIncompleteReview::withDetails(2, {"a", "b"});
    services.preflight = [review](auto&&...) {
        throw CleanupPreflightError::incompleteRescan("/elsewhere/path", review);
    };
    SetUp();
    stageAndWait(app);
    // The text names the staged item, app, even though the error carries a different path.
    EXPECT_EQ(model().message(),
              "Could not add app to cleanup. app contains 2 excluded or unreadable items. Review the skipped "
              "locations before continuing.");
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(Staging, ReviewAlertWording) {
    auto& m = model();
    // Only a count of 1 takes the singular; 0 reads as plural, like 2.
    for (auto [skipped, words] : {std::pair{int64_t{0}, "items were"}, std::pair{int64_t{1}, "item was"},
                                  std::pair{int64_t{2}, "items were"}}) {
        // The count and the list of details are independent: the first round reports 0 skipped
        // items and still shows two details.
        auto review = diskcore::CleanupIncompleteReview::withDetails(skipped, {"one", "two"});
        EXPECT_FALSE(m.showIncompleteReview(review, "Folder", false));
        const auto& alert = platform.alerts.back();
        EXPECT_NE(alert.informative.find(std::string(" unreadable or excluded ") + words), std::string::npos);
        EXPECT_EQ(alert.details, "one\n\ntwo");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Done"}));
        EXPECT_EQ(alert.style, AlertRequest::Style::warning);
    }
}

TEST_F(Staging, HasAncestor) {
    auto& m = model();
    // An item counts as its own ancestor when it is in the set itself.
    EXPECT_TRUE(m.hasAncestor(app, {app}));
    // The climb passes through app, which is not in the set, and goes on to projects.
    EXPECT_TRUE(m.hasAncestor(appFile, {projects}));
    EXPECT_FALSE(m.hasAncestor(sibling, {app}));
    // An id that is no node has no parents to climb, so even the root in the set does not match.
    EXPECT_FALSE(m.hasAncestor(5000, {0}));
    m.setScan(nullptr, testSeam());
    // The same question as the first one, but without a scan there are no parents to look up.
    EXPECT_FALSE(m.hasAncestor(app, {app}));
}

TEST_F(Staging, UnstageRemovesEverySideTable) {
    auto& m = model();
    m.setStaged({app}, testSeam());
    // The entries are written by hand, because the direct setter above stages app without going
    // through the check that goes with staging.
    m.feature<AgentAccessModel>().pendingStaging[app] = agentbridge::AgentSecurity::randomUUID();
    m.feature<AgentAccessModel>().stagedRequests[app] = agentbridge::AgentSecurity::randomUUID();
    m.feature<ProjectReviewModel>().stagedOwners()[app] = projects;
    m.feature<AppDataReviewModel>().stagedAppData()[app] = "x";
    m.setQuickCleanupFailures({{app, "failed"}}, testSeam());
    m.unstage(app);
    EXPECT_TRUE(m.staged().empty());
    EXPECT_TRUE(m.feature<AgentAccessModel>().pendingStaging.empty());
    EXPECT_TRUE(m.feature<AgentAccessModel>().stagedRequests.empty());
    EXPECT_TRUE(m.feature<ProjectReviewModel>().stagedOwners().empty());
    EXPECT_TRUE(m.feature<AppDataReviewModel>().stagedAppData().empty());
    // The failure recorded for app outlives the unstaging, unlike the entries above.
    EXPECT_EQ(m.quickCleanupFailures().size(), 1u);
    // An id that was never staged must be accepted quietly; the call only has to return.
    m.unstage(12345);
}

TEST_F(Staging, StagedExclusiveBytes) {
    TreeBuilder tree("/root");
    int64_t folder = tree.folder(0, "folder");
    int64_t inner = tree.file(folder, "inner", 100);
    int64_t other = tree.file(0, "other", 40);
    int64_t shared = tree.file(0, "shared", 30);
    // The entry for the shared file has no value in its third place, which leaves its own size
    // unknown.
    tree.scan().fileAllocationDetails = std::vector<diskcore::FileAllocationDetail>{
        {shared, 30, std::nullopt, true, 2}};
    scanTo(tree.build());
    auto& m = model();
    ASSERT_TRUE(m.allocationIndex());
    // Staging one by one would not give this set, as a folder and an item inside it exclude each
    // other, so it is set directly.
    m.setStaged({folder, inner, other}, testSeam());
    // 100 for the folder, which already contains inner, plus 40 for other. Counting inner again
    // would give 240.
    EXPECT_EQ(m.stagedExclusiveBytes(), 140) << "an item inside a staged folder counts once";
    m.setStaged({folder, shared}, testSeam());
    // The 100 bytes known for the folder are not returned as a partial sum.
    EXPECT_EQ(m.stagedExclusiveBytes(), std::nullopt) << "one unknown size makes the whole unknown";
    m.setAllocationIndex(nullptr, testSeam());
    m.setStaged({folder}, testSeam());
    EXPECT_EQ(m.stagedExclusiveBytes(), std::nullopt);
}

}  // namespace
}  // namespace zizarer::test

namespace zizarer::test {
namespace {

// A page reads what changed in the list instead of the whole list: the
// model's edits in their order, and nothing once the list was replaced.
TEST_F(Staging, TheListRecordsItsEditsForThoseWhoFollowIt) {
    auto& m = model();
    // Revisions are compared relative to this one, so the test does not depend on where the count
    // starts.
    const std::uint64_t start = m.stagedRevision();
    stageAndWait(appFile);
    stageAndWait(app);  // replaces the file inside it
    m.unstage(app);
    // Replacing main.c by app is recorded as two edits, the removal first. With the two single
    // edits around it, that makes four revisions.
    EXPECT_EQ(m.stagedEditsSince(start),
              (std::vector<StagedEdit>{{appFile, true}, {appFile, false}, {app, true}, {app, false}}));
    EXPECT_EQ(m.stagedEditsSince(start + 3), (std::vector<StagedEdit>{{app, false}}));
    // An empty list means the reader is up to date, whereas no value means it must read the whole
    // list again.
    EXPECT_EQ(m.stagedEditsSince(m.stagedRevision()), std::vector<StagedEdit>{});

    const std::uint64_t beforeReplacement = m.stagedRevision();
    m.setStaged({sibling}, testSeam());
    EXPECT_EQ(m.stagedEditsSince(beforeReplacement), std::nullopt) << "a replaced list is read whole";
    m.unstage(sibling);
    // A later edit does not bridge the gap: the replacement itself was never recorded as an edit.
    EXPECT_EQ(m.stagedEditsSince(beforeReplacement), std::nullopt);
    // The replacement took one revision, so a reader who has seen it needs only the removal that
    // followed.
    EXPECT_EQ(m.stagedEditsSince(beforeReplacement + 1), (std::vector<StagedEdit>{{sibling, false}}));
}

TEST(StagedEditLog, AnswersOnlyForRevisionsItHoldsEveryEditAfter) {
    StagedEditLog log;
    // Ten more edits than fit, so revisions 1 to 10 fall out and 11 onwards remain. The revision
    // serves as the item's id and its parity as the flag, which makes each edit recognisable.
    for (std::uint64_t revision = 1; revision <= StagedEditLog::kCapacity + 10; ++revision) {
        log.record(revision, {static_cast<int64_t>(revision), revision % 2 == 0});
    }
    const std::uint64_t last = StagedEditLog::kCapacity + 10;
    struct Case {
        const char* what;
        std::uint64_t since;
        std::uint64_t current;
        // No value stands for a record that cannot answer, which differs from 0 edits.
        std::optional<size_t> edits;
    };
    const Case cases[] = {
        {"nothing changed", last, last, 0},
        {"the last edit", last - 1, last, 1},
        {"back to the oldest kept", last - StagedEditLog::kCapacity, last, StagedEditLog::kCapacity},
        {"older than the record", last - StagedEditLog::kCapacity - 1, last, std::nullopt},
        {"a change after the record (the list replaced)", last - 1, last + 1, std::nullopt},
        {"a reader ahead of the list", last + 1, last, std::nullopt},
    };
    // At the lower edge, a reader at revision 10 needs 11 onwards and gets exactly kCapacity
    // edits. A reader at 9 also needs edit 10, which is gone.
    for (const Case& c : cases) {
        const auto edits = log.since(c.since, c.current);
        EXPECT_EQ(edits ? std::optional<size_t>(edits->size()) : std::nullopt, c.edits) << c.what;
    }
    EXPECT_EQ(log.since(last - 2, last), (std::vector<StagedEdit>{{int64_t(last - 1), (last - 1) % 2 == 0},
                                                                  {int64_t(last), last % 2 == 0}}));
    // An edit that does not follow the last one starts the record afresh.
    log.record(last + 5, {7, true});
    // Revisions last + 1 to last + 4 were never recorded, so a reader at last cannot be brought up
    // to date.
    EXPECT_EQ(log.since(last, last + 5), std::nullopt);
    EXPECT_EQ(log.since(last + 4, last + 5), (std::vector<StagedEdit>{{7, true}}));
}

}  // namespace
}  // namespace zizarer::test
