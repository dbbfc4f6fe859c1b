// SPDX-License-Identifier: MIT
// The model's initial state, ownership of the feature models and observers.
#include <QSignalSpy>

#include <filesystem>

#include "diskcore/foundation/AtomicFile.h"

#include "LogCapture.h"
#include "MacControlsTestSupport.h"
#include "ModelTestSupport.h"

namespace zizarer::test {
namespace {

// Exercises ExplorerModel as the owner of the feature models: its first values, what it reads from
// the settings, which signals its changes send and when its features come into being. The
// fixture's model() builds the model when there is none, so settings and services are put in place
// before that call or after m_model.reset(). feature<T>() makes a feature on first use and then
// returns the same object, while featureIfMade<T>() only looks. testSeam() is the key to setters
// the application itself cannot call. What arrives through the event loop is awaited with
// settle(), scanTo() or waitUntil().
class ModelState : public ModelTest {};

TEST_F(ModelState, FirstLaunchDefaults) {
    auto& m = model();
    EXPECT_EQ(m.workspace(), Workspace::dashboard);
    EXPECT_EQ(m.mode(), MapMode::treemap);
    EXPECT_TRUE(m.allocated());
    EXPECT_TRUE(m.deleteNodeCachesPermanently());
    EXPECT_EQ(m.focus(), 0);
    EXPECT_EQ(m.progress(), "Choose what to scan to begin");
    EXPECT_EQ(m.lastScanSummary(), "No scan yet");
    EXPECT_EQ(m.feature<ProjectReviewModel>().status().kind, ProjectPurgeViewStatus::Kind::idle);
    EXPECT_EQ(m.feature<ProjectReviewModel>().status().text, "Review project evidence after scanning a workspace.");
    EXPECT_TRUE(m.excludedFolders().empty());
    EXPECT_EQ(m.storageSection(), StorageSection::explore);
    EXPECT_EQ(m.feature<AISessionsWorkspaceModel>().section(), AISessionsSection::sessions);
    EXPECT_EQ(m.feature<FileAgeModel>().granularity(), FileAgeGranularity::monthly);
    EXPECT_EQ(m.feature<RuntimeModel>().scanStatus(), "No scan running");
    // Asking with feature() would create the very model in question. The features read above must
    // not have brought these three into being on the way.
    EXPECT_FALSE(m.featureIfMade<AgentAccessModel>());
    EXPECT_FALSE(m.featureIfMade<ConversationArchiveModel>());
    EXPECT_EQ(m.featureIfMade<MacToolsSession>(), nullptr);
}

TEST_F(ModelState, PersistedListsAreReadOnlyAtConstruction) {
    defaults->set("excludedFolders", nlohmann::json::array({"/a", "/b"}));
    // A value of the wrong type reads as an empty list and does not keep the model from being
    // built.
    defaults->set("cleanupRefreshPaths", nlohmann::json("not a list"));
    auto& m = model();
    EXPECT_EQ(m.excludedFolders(), (StringList{"/a", "/b"}));
    EXPECT_TRUE(m.cleanupRefreshPaths().empty());
    // The model keeps the list it read when it was built, so a later write to the store does not
    // reach it.
    defaults->set("excludedFolders", nlohmann::json::array({"/c"}));
    EXPECT_EQ(m.excludedFolders(), (StringList{"/a", "/b"}));

    // A list holding anything but strings reads as empty.
    defaults->set("excludedFolders", nlohmann::json::array({"/a", 3}));
    // A second model is needed, as the first has already read its list. One number spoils the
    // whole list: ["/a", 3] gives nothing, not ["/a"].
    ExplorerModel other(services, platform);
    EXPECT_TRUE(other.excludedFolders().empty());
}

// What the settings store must tell the owner reaches the message alert,
// after what it already shows; in the self-test (no window) standard error
// alone. Either way each notice is a warning of the session's category.
TEST_F(ModelState, SettingsNoticesReachTheMessageAlert) {
    // The text breaks off before the closing bracket and brace, so it does not parse, yet the
    // notice is expected to name excludedFolders.
    temp.write("config/damaged.json", "{\"excludedFolders\": [\"/a\"");
    bool failWrites = false;
    auto failing = [&failWrites](const std::string& path, const std::string& text) {
        // The store writes through this function, so the test decides which save fails. ENOSPC is
        // the error whose text, "No space left on device", the expected sentences quote.
        if (failWrites)
            throw diskcore::EngineError::posix(ENOSPC);
        diskcore::files::writeAtomically(path, text, diskcore::files::Publish::Replace, 0600);
    };
    for (bool selfTest : {false, true}) {
        SCOPED_TRACE(selfTest ? "self-test" : "window");
        // Each round works on its own copy of the damaged file, so nothing the first round writes
        // can reach the second.
        const std::string file = temp.make(selfTest ? "self-test" : "window") + "/defaults.json";
        std::filesystem::copy_file(temp.path() + "/config/damaged.json", file);
        diskcore::DefaultsStore store(file, failing);
        services.defaults = &store;
        services.startupCheck = selfTest;
        // Drops a model built on the earlier services, so the next model() call takes up this
        // round's store and startupCheck.
        m_model.reset();
        LogCapture log;
        // Set before settle() delivers the notice about the unreadable file, so there is an
        // earlier message the notice has to leave in place.
        model().setMessage(std::string("Could not add 2 items to cleanup."));
        settle();
        failWrites = true;
        // The failed save is reported twice: set() throws to its caller, and the owner's notice
        // follows through the event loop. Writes fail for this one call only.
        EXPECT_THROW(store.set("scanWorkerCount", 2), diskcore::EngineError);
        failWrites = false;
        settle();
        // In the self-test the alert keeps just the earlier message, while the two warnings below
        // are still expected.
        if (selfTest) {
            EXPECT_EQ(model().message(), "Could not add 2 items to cleanup.");
        } else {
            ASSERT_TRUE(model().message());
            const std::string& shown = *model().message();
            // The alert joins its parts with blank lines: the earlier message, the failed read,
            // the failed save. Only the start and the end are compared, so the text between them
            // may vary.
            EXPECT_TRUE(shown.starts_with(
                "Could not add 2 items to cleanup.\n\nZizarer's settings could not be read, "
                "so these went back to their defaults: excludedFolders."))
                << shown;
            EXPECT_TRUE(shown.ends_with(
                "\n\nZizarer could not save its settings (No space left on device). Changes "
                "made since may be lost when Zizarer quits."))
                << shown;
        }
        const auto warnings = log.texts(QStringLiteral("zizarer.session"), QtWarningMsg);
        // Stops here if a warning is lacking, before the two are read by index. Their order is
        // that of the events: the read, then the save.
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_TRUE(warnings[0].startsWith(
            QStringLiteral("Zizarer's settings could not be read, so these went back to their defaults: "
                           "excludedFolders.")))
            << warnings[0].toStdString();
        EXPECT_TRUE(
            warnings[1].startsWith(QStringLiteral("Zizarer could not save its settings (No space left on device).")))
            << warnings[1].toStdString();
        // The model goes before `store`, a local of this round that it was built on.
        m_model.reset();
    }
}

// A scan's start clears an earlier action's message, but a settings notice
// the owner has not read yet stays until its sheet is closed.
TEST_F(ModelState, AScanStartKeepsAnUnreadSettingsNotice) {
    temp.write("config/defaults.json", "garbage");
    // Makes the store read the file just spoiled, so there is a notice waiting when the model is
    // built.
    defaults->reload();
    TreeBuilder tree("/r");
    tree.file(0, "f", 10);
    auto scan = tree.build();
    // Called only to build the model; settle() then lets the notice reach the alert before the
    // scan starts.
    model();
    settle();
    ASSERT_TRUE(model().message());
    scanTo(scan);
    ASSERT_TRUE(model().message()) << "the scan's start took the unread notice away";
    // Nothing in "garbage" can be matched to a setting, so the notice speaks of every setting,
    // where the cut-off file in the test above had excludedFolders named.
    EXPECT_TRUE(model().message()->starts_with(
        "Zizarer's settings could not be read, so every setting went back"));
    model().setMessage(std::nullopt);  // the sheet closed
    model().setMessage(std::string("Could not add 2 items to cleanup."));
    scanTo(scan);
    EXPECT_FALSE(model().message()) << "an earlier action's message goes";
}

TEST_F(ModelState, ProgressIsMirroredIntoTheRuntimeModel) {
    model().setProgress("Working", testSeam());
    EXPECT_EQ(model().feature<RuntimeModel>().scanStatus(), "Working");
}

TEST_F(ModelState, EveryAssignmentNotifiesEvenOfAnEqualValue) {
    QSignalSpy workspace(&model(), &ExplorerModel::workspaceChanged);
    QSignalSpy whole(&model(), &ExplorerModel::aboutToChange);
    // dashboard is already the first value, so both assignments are equal ones. The workspace's
    // signal must come exactly once for each, while the general one may also come for changes that
    // follow from them.
    model().setWorkspace(Workspace::dashboard);
    model().setWorkspace(Workspace::dashboard);
    EXPECT_EQ(workspace.count(), 2);
    EXPECT_GE(whole.count(), 2);
}

TEST_F(ModelState, FeatureModelsPublishLikeTheModel) {
    // Outside a hold: the model's aboutToChange() while the old value is
    // still there, then the feature's signal once the new value is.
    auto& m = model();
    // Both features are fetched before any spy is connected, so making them cannot add to the
    // counts.
    auto& duplicates = m.feature<DuplicateReviewModel>();
    auto& report = m.developerReport();
    struct Case {
        const char* name;
        QObject* feature;
        // Kept as SIGNAL() text, so signals of different classes fit into one table and one
        // QSignalSpy call.
        const char* signal;
        std::function<bool()> isNew;
        std::function<void()> assign;
    } cases[] = {
        {"groups", &duplicates, SIGNAL(groupsChanged()), [&] { return duplicates.groups().loading; },
         [&] { duplicates.setGroups({.loading = true}); }},
        {"log", &duplicates, SIGNAL(logChanged()), [&] { return !duplicates.log().empty(); },
         [&] { duplicates.setLog({"line"}); }},
        {"searched", &duplicates, SIGNAL(searchedChanged()), [&] { return duplicates.searched(); },
         [&] { duplicates.setSearched(true); }},
        {"developer report", &report, SIGNAL(contentsChanged()), [&] { return report.report() != nullptr; },
         [&] { report.publish({.report = std::make_shared<const DeveloperReport>()}); }},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {  // the second assigns an equal value
            std::vector<std::string> seen;
            auto before = QObject::connect(&m, &ExplorerModel::aboutToChange, [&] {
                // isNew() is asked while the signal is being sent. In round 0 it must still be
                // false; a signal sent too late is recorded as "aboutToChange after" and fails the
                // comparison. In round 1 the equal value is already there, so the question says
                // nothing and is left out.
                seen.push_back(c.isNew() && round == 0 ? "aboutToChange after" : "aboutToChange");
            });
            QSignalSpy changed(c.feature, c.signal);
            c.assign();
            // The lambda refers to `seen`, a local of this round, so the connection may not
            // outlive it.
            QObject::disconnect(before);
            EXPECT_EQ(seen, std::vector<std::string>{"aboutToChange"}) << c.name << " round " << round;
            EXPECT_EQ(changed.count(), 1) << c.name << " round " << round;
            EXPECT_TRUE(c.isNew()) << c.name;
        }
    }
}

TEST_F(ModelState, FocusObserversRecomputeOnEqualValuesButMapMeasureDoesNot) {
    TreeBuilder tree("/data");
    tree.file(0, "a", 10);
    scanTo(tree.build());
    auto& m = model();
    auto before = m.focusVersion();
    m.setFocus(m.focus());
    EXPECT_NE(m.focusVersion(), before);
    // Each function assigns the value already there. `before` is taken again for each, so every
    // setter has to move the version by itself.
    for (auto assign : std::vector<std::function<void()>>{
             [&] { m.setSearch(m.search()); }, [&] { m.setAllocated(m.allocated()); },
             [&] { m.setMode(m.mode()); }, [&] { m.feature<FileAgeModel>().setGranularity(m.feature<FileAgeModel>().granularity()); }}) {
        before = m.focusVersion();
        assign();
        EXPECT_NE(m.focusVersion(), before);
    }
    before = m.focusVersion();
    m.setMapMeasure(MapMeasure::files);
    EXPECT_EQ(m.focusVersion(), before);
}

TEST_F(ModelState, OpenConversationArchiveKeepsTheProviderWhileAnExportRuns) {
    auto& m = model();
    // Shown first, so the check below can tell that opening the archive closes it.
    m.setShowCleanup(true);
    // Busy stands for the running export. The request for claude still opens the archive page but
    // leaves the provider at `all`; once busy is cleared, the same call with codex changes it.
    m.feature<ConversationArchiveModel>().setBusy(true);
    m.feature<AISessionsWorkspaceModel>().openConversationArchive(ConversationArchiveModel::Provider::claude);
    EXPECT_EQ(m.feature<ConversationArchiveModel>().provider(), ConversationArchiveModel::Provider::all);
    EXPECT_EQ(m.feature<AISessionsWorkspaceModel>().section(), AISessionsSection::archive);
    EXPECT_FALSE(m.showCleanup());
    EXPECT_EQ(m.workspace(), Workspace::aiSessions);
    m.feature<ConversationArchiveModel>().setBusy(false);
    m.feature<AISessionsWorkspaceModel>().openConversationArchive(ConversationArchiveModel::Provider::codex);
    EXPECT_EQ(m.feature<ConversationArchiveModel>().provider(), ConversationArchiveModel::Provider::codex);
}

TEST_F(ModelState, ArchiveCallbackRenewsTheSessionsRefreshIdentity) {
    auto& m = model();
    auto before = m.feature<AISessionsWorkspaceModel>().refreshID();
    // The notice comes from one feature and the identity belongs to another, so this checks the
    // link between them when both were made only on demand.
    m.feature<ConversationArchiveModel>().notifyOriginalsMoved();
    EXPECT_NE(m.feature<AISessionsWorkspaceModel>().refreshID(), before);
}

TEST_F(ModelState, EasyMoveGate) {
    auto& m = model();
    EXPECT_FALSE(m.featureIfMade<ConversationArchiveModel>());
    EXPECT_TRUE(m.feature<EasyMoveModel>().operationAllowed());
    EXPECT_TRUE(m.featureIfMade<ConversationArchiveModel>()) << "asking the gate creates the archive model";
    // The gate asks about Mac Controls without creating their session, and an absent one does not
    // block the move.
    EXPECT_EQ(m.featureIfMade<MacToolsSession>(), nullptr);
    // From here on each obstacle is cleared before the next is set, so every refusal has a single
    // cause: staged items, held Mac Controls, a busy archive, then snapshot work.
    m.setStaged({4}, testSeam());
    EXPECT_FALSE(m.feature<EasyMoveModel>().operationAllowed());
    m.setStaged({}, testSeam());
    HeldMacControls macControls(m);
    macControls.hold();
    EXPECT_FALSE(m.feature<EasyMoveModel>().operationAllowed());
    macControls.release();
    m.feature<ConversationArchiveModel>().setBusy(true);
    EXPECT_FALSE(m.feature<EasyMoveModel>().operationAllowed());
    m.feature<ConversationArchiveModel>().setBusy(false);
    m.setSnapshotBusy(true, testSeam());
    EXPECT_FALSE(m.feature<EasyMoveModel>().operationAllowed());

    // Copied out, because the feature that holds the function goes with the model. The copy must
    // notice that the model is gone and not reach into it.
    auto gate = m.feature<EasyMoveModel>().operationAllowed;
    m_model.reset();
    EXPECT_FALSE(gate()) << "the gate answers false once the model is gone";
}

TEST_F(ModelState, MacToolsSessionIsCreatedOnceAndForwardsChanges) {
    auto& m = model();
    // Set before the session exists, so the session has to take the list over when it is made; the
    // assignment at the end covers a change while it exists.
    m.setExcludedFolders({"/x"}, testSeam());
    auto& first = m.feature<MacToolsSession>();
    auto& second = m.feature<MacToolsSession>();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.excludedFolders(), (StringList{"/x"}));
    EXPECT_EQ(first.model().excludedFolders(), (StringList{"/x"}));
    // The first load has to be over before the spy below is connected, or its notices could be
    // counted as forwarded ones.
    first.model().waitForWorker();
    ASSERT_TRUE(waitUntil([&] { return first.model().loaded(); }));
    // Each notice reaches the session's observers as a change of its own (the
    // update installer waits for Mac Controls to be idle).
    QSignalSpy forwarded(&m, &ExplorerModel::aboutToChange);
    first.model().setReviewing(true);
    first.model().setReviewing(false);
    EXPECT_EQ(forwarded.count(), 0) << "forwarding happens in a later call";
    // waitUntil() lets the event loop run, which delivers what setReviewing() left pending.
    ASSERT_TRUE(waitUntil([&] { return forwarded.count() >= 1; }));
    m.setExcludedFolders({"/y"}, testSeam());
    EXPECT_EQ(first.excludedFolders(), (StringList{"/y"}));
}

TEST_F(ModelState, AgentAccessIsCreatedOnFirstUseWithTheBridgePort) {
    auto& m = model();
    auto& agents = m.feature<AgentAccessModel>();
    EXPECT_EQ(&agents, &m.feature<AgentAccessModel>());
    EXPECT_EQ(agents.httpPort(), 51736);
    // The directory lies in the test's temporary folder, so the test keeps to files of its own.
    EXPECT_EQ(agents.directory(), temp.path() + "/agent");
    EXPECT_EQ(&m.feature<ScanScheduleModel>(), &m.feature<ScanScheduleModel>());
    // The schedule feature points back to the model that made it, which is compared by address.
    EXPECT_EQ(m.feature<ScanScheduleModel>().explorer(), &m);
}

}  // namespace
}  // namespace zizarer::test
