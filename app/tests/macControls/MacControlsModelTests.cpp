// SPDX-License-Identifier: MIT
// The Mac Controls model and session on the engine's folder-backed sample
// Mac and on this system's platform in the tests' private home: choices,
// the apply run with its profile wait, model removal, Undo Everything, the
// background switch, the storage cleanup and the busy gate.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ModelTestSupport.h"
#include "mactools/FolderMacPlatform.h"
#include "mactools/Profile.h"
#include "model/macControls/MacToolsSession.h"

namespace zizarer::test {
namespace {

namespace fs = std::filesystem;
using maccontrols::AppModel;
using maccontrols::RunState;
using mactools::TweakState;

// Simulated time: every sleep advances it by what was asked and yields
// briefly, so a 600-second wait takes a moment.
struct FastClock {
    // Shared with the functions clock() hands out, so the count outlives this object. Some tests
    // pass FastClock{}.clock(), whose FastClock is gone when the statement ends.
    std::shared_ptr<std::atomic<int64_t>> micros = std::make_shared<std::atomic<int64_t>>(0);
    // The first function tells the time and the second sleeps. Both work on the same counter, so
    // the time told moves only when something sleeps.
    maccontrols::MacControlsClock clock() const {
        auto m = micros;
        return {[m] { return std::chrono::steady_clock::time_point(std::chrono::microseconds(m->load())); },
                [m](double seconds) {
                    // Seconds to microseconds: a sleep of 0.5 adds 500,000. The addition is atomic
                    // because sleeping and reading the time may happen on different threads.
                    m->fetch_add(static_cast<int64_t>(seconds * 1e6));
                    // Real time passes too, so the engine's one-second
                    // inventory answers expire during a confirmation.
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }};
    }
};

// A file that can't be opened reads as empty text, so callers can poll for one that isn't written
// yet.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// False while there is no run, so it can be polled from before a run starts.
bool runIs(const AppModel& model, RunState::Kind kind) { return model.run() && model.run()->kind == kind; }

// A session on a fresh sample Mac in a temporary folder.
struct SampleSession {
    // The order of these members matters: each one is built from those above it, and the session
    // is destroyed before the folder it works in.
    TempFolder folder;
    // The comma operator lays the sample out first and then yields its path, so the platform below
    // opens a folder that is already filled.
    std::string root = (mactools::FolderMacPlatform::layOutSample(folder.path() + "/mac"), folder.path() + "/mac");
    std::shared_ptr<mactools::FolderMacPlatform> mac = std::make_shared<mactools::FolderMacPlatform>(root);
    FastClock time;
    MacToolsSession session{mac, time.clock()};
    AppModel& model = session.model();

    // Returns once the first load and the model listing are over, so a test starts from known
    // states. ASSERT can't be used in a constructor, hence EXPECT.
    SampleSession() { EXPECT_TRUE(waitUntil([&] { return model.loaded() && !model.loadingModels(); })); }
    // A finished run is followed by a reload, so the end of the run alone isn't enough before
    // reading states. The result is returned for the caller to assert on.
    bool settled() {
        return waitUntil([&] { return !model.isBusy() && model.loaded() && !model.reading() && !model.loadingModels(); });
    }
    // With `local` set, tweaks that need a profile are passed over, so applying the one found
    // involves no wait for approval. Null if no tweak is in that state.
    const mactools::Tweak* tweakIn(TweakState state, bool local) {
        for (const auto& tweak : mactools::Tweaks::all()) {
            if (model.state(tweak) == state && (!local || !tweak.hasProfileChange())) return &tweak;
        }
        return nullptr;
    }
    // What System Settings does when the owner approves the written profile
    // (the test's own view of the folder, as another process would be).
    void approveWrittenProfile() {
        // A second platform object on the same root sees just what has reached the disk, with
        // nothing shared in memory.
        mactools::FolderMacPlatform settings(root);
        const auto file = mactools::Profile::file(settings);
        // The closing tag comes last in the file, so waiting for it avoids installing a profile
        // that is still being written.
        ASSERT_TRUE(waitUntil([&] { return readFile(file).find("</plist>") != std::string::npos; }));
        settings.installProfile(readFile(file));
    }
};

TEST(MacControlsModel, ChoicesAfterAReloadAndTheirPendingState) {
    SampleSession s;
    auto& m = s.model;
    EXPECT_TRUE(m.facilities().tweaks);
    EXPECT_TRUE(m.pendingTweaks().empty()) << "a reset leaves nothing pending";
    EXPECT_FALSE(m.aiPending());
    EXPECT_EQ(m.page(), maccontrols::Page::of(maccontrols::Page::Kind::overview));
    const auto* off = s.tweakIn(TweakState::notApplied, false);
    ASSERT_TRUE(off);
    QSignalSpy spy(&m, &AppModel::changed);
    // The tweak is already off, so asking for off must neither signal nor mark it as touched.
    m.toggle(*off, false);
    EXPECT_EQ(spy.count(), 0) << "the wish is already so: nothing changes";
    EXPECT_FALSE(m.touched().count(off->id));
    m.toggle(*off, true);
    ASSERT_EQ(m.pendingTweaks().size(), 1u);
    EXPECT_TRUE(m.pendingTweaks()[0].apply);
    // Pending means a difference from the present state, so a wish for off on a tweak that is off
    // adds no entry to the plan.
    m.toggle(*off, false);
    EXPECT_TRUE(m.pendingTweaks().empty()) << "switched back: a tweak not applied is not undone";
    m.leave(*off);
    EXPECT_FALSE(m.touched().count(off->id));

    m.choose(mactools::Preset::recommended);
    EXPECT_TRUE(m.aiOff());
    EXPECT_TRUE(m.aiPending());
    // The Apple Intelligence choice isn't among the pending tweaks and counts as one more: three
    // tweaks with it would give 4.
    EXPECT_EQ(m.pendingCount(), static_cast<int64_t>(m.pendingTweaks().size()) + 1);
    EXPECT_FALSE(m.allowsUpdateInstallation()) << "choices are pending";
    // Reloading with true gives up the choices made, and with none pending updates may be
    // installed again.
    m.reload(true);
    ASSERT_TRUE(waitUntil([&] { return m.pendingCount() == 0; }));
    EXPECT_TRUE(m.allowsUpdateInstallation());
}

// The full path of a run: choose, plan, apply, wait for approval, remove the models, finish,
// reload, dismiss. Each stage is awaited, since the work goes on outside the calls.
TEST(MacControlsModel, ApplyWaitsForTheProfileThenRemovesTheModels) {
    SampleSession s;
    auto& m = s.model;
    const int64_t before = m.modelTotal();
    ASSERT_GT(before, 0) << "the sample holds models";
    m.choose(mactools::Preset::recommended);
    std::optional<mactools::Plan> plan;
    // The plan comes later through the callback, so the optional also serves as the sign that it
    // has arrived.
    m.makePlan(&m, [&](maccontrols::PlanReview p) { plan = std::move(p.plan); });
    ASSERT_TRUE(waitUntil([&] { return plan.has_value(); }));
    ASSERT_TRUE(plan->profile);
    ASSERT_FALSE(plan->models.empty());
    m.setReviewing(true);
    m.apply(*plan);
    EXPECT_FALSE(m.reviewing());
    // The run state is set before apply() returns, so it is checked without waiting. The same
    // holds for the review, which apply() closes.
    EXPECT_EQ(m.run(), RunState::working("Changing settings"));
    EXPECT_TRUE(s.session.isBusy());
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::approveProfile); }));
    EXPECT_FALSE(m.run()->remove);
    // The run stays in approveProfile until the profile is installed, so without this step it
    // would not reach the model removal.
    s.approveWrittenProfile();
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::finished); }));
    EXPECT_EQ(m.run()->problems, std::vector<std::string>{});
    // A freed amount shows that the model step ran; the cancelled run in the next test has none.
    ASSERT_TRUE(m.run()->freed);
    EXPECT_GT(*m.run()->freed, 0);
    EXPECT_FALSE(s.session.isBusy());
    EXPECT_FALSE(s.session.allowsUpdateInstallation()) << "the result is still on screen";
    // Finished comes before the reload is over, and currentAI() and the pending count are right
    // only after it.
    ASSERT_TRUE(s.settled());
    EXPECT_TRUE(m.currentAI()) << "reloaded with the lock installed";
    EXPECT_EQ(m.pendingCount(), 0);
    m.dismissRun();
    EXPECT_FALSE(m.run());
    EXPECT_TRUE(s.session.allowsUpdateInstallation());
}

TEST(MacControlsModel, CancelDuringTheWaitKeepsTheAppliedTweaks) {
    SampleSession s;
    auto& m = s.model;
    m.choose(mactools::Preset::recommended);
    // Without a plan passed in, apply() works from the choices pending in the model.
    m.apply(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::approveProfile); }));
    // Cancelling ends the wait, not the run: it still reaches finished, with the missing approval
    // listed as a problem.
    m.requestCancelWait();
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::finished); }));
    EXPECT_EQ(m.run()->problems, std::vector<std::string>{
        "The profile wasn't approved, so the locked settings and Apple Intelligence didn't change."});
    EXPECT_EQ(m.run()->freed, std::nullopt) << "no model step without the approval";
    ASSERT_TRUE(s.settled());
    EXPECT_FALSE(m.currentAI());
    // Tweaks without a profile are applied before the wait begins, so cancelling doesn't take them
    // back.
    EXPECT_GT(m.appliedCount(), 0) << "the local tweaks stay applied";
}

TEST(MacControlsModel, UndoEverythingRestoresTheSample) {
    SampleSession s;
    auto& m = s.model;
    // A local tweak, so the run goes straight to finished with no profile to approve.
    const auto* tweak = s.tweakIn(TweakState::notApplied, true);
    ASSERT_TRUE(tweak);
    m.toggle(*tweak, true);
    std::optional<mactools::Plan> plan;
    // This plan is made just to show that the one choice leads to one change; apply() below isn't
    // given it.
    m.makePlan(&m, [&](maccontrols::PlanReview p) { plan = std::move(p.plan); });
    ASSERT_TRUE(waitUntil([&] { return plan.has_value(); }));
    ASSERT_EQ(plan->apply.size(), 1u) << tweak->id;
    m.apply(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::finished); }));
    EXPECT_TRUE(m.run()->problems.empty());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(m.state(*tweak), TweakState::applied);
    // Undo Everything works from the journal, so the applied tweak must be recorded there first.
    EXPECT_FALSE(m.journal().entries.empty());
    m.dismissRun();

    m.undoEverything();
    EXPECT_EQ(m.run(), RunState::working("Undoing changes"));
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::finished); }));
    EXPECT_TRUE(m.run()->problems.empty());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(m.state(*tweak), TweakState::notApplied);
    // Once everything is restored the journal is empty, so a second undo would have nothing to put
    // back.
    EXPECT_TRUE(m.journal().entries.empty());
}

TEST(MacControlsModel, NoSecondOperationStartsWhileOneRuns) {
    SampleSession s;
    auto& m = s.model;
    m.choose(mactools::Preset::recommended);
    m.apply(std::nullopt);
    // The approval wait is a steady point to test from: the run is under way and can't end by
    // itself while the calls below are made.
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::approveProfile); }));
    // Compared as a whole afterwards, so a refused call may not even change the text or details of
    // the run.
    const auto waiting = m.run();
    m.scan();
    m.undoEverything();
    m.clean();
    m.deleteLeftoverModels();
    // front() on an empty list is undefined, and the sample need not have background items.
    if (!m.background().empty()) m.setBackground(m.background().front(), true);
    EXPECT_FALSE(m.scanning());
    EXPECT_FALSE(m.backgroundBusy());
    EXPECT_EQ(m.run(), waiting);
    // Lets the run end, so the session isn't destroyed in the middle of the wait.
    m.requestCancelWait();
    ASSERT_TRUE(s.settled());
}

TEST(MacControlsModel, TheProfileReplacesALinkPlantedAtItsName) {
    SampleSession s;
    auto& m = s.model;
    const auto file = mactools::Profile::file(*s.mac);
    // The link is planted before any profile has been written, so its folder may not exist yet.
    fs::create_directories(fs::path(file).parent_path());
    const auto victim = s.folder.write("victim.txt", "keep me");
    // Writing through this link would overwrite the victim. The profile has to take the link's
    // place instead, leaving the target untouched.
    fs::create_symlink(victim, file);
    m.choose(mactools::Preset::recommended);
    m.apply(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return runIs(m, RunState::Kind::approveProfile); }));
    m.requestCancelWait();
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(readFile(victim), "keep me");
    // symlink_status looks at the name itself. Asking about the path directly would follow a link
    // to the victim and pass as well.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_NE(readFile(file).find("Zizarer Apple Intelligence"), std::string::npos);
}

TEST(MacControlsModel, AJournalMovedAsideIsReported) {
    TempFolder folder;
    const auto root = folder.path() + "/mac";
    mactools::FolderMacPlatform::layOutSample(root);
    auto mac = std::make_shared<mactools::FolderMacPlatform>(root);
    const auto journal = mac->places().journalFolder + "/journal.json";
    fs::create_directories(fs::path(journal).parent_path());
    // Written before the session exists, because the journal is read while it loads. SampleSession
    // would start its session too early for that.
    std::ofstream(journal) << "{ not json";
    MacToolsSession session(mac, FastClock{}.clock());
    // No one called apply() here: the model uses a finished run with one problem to bring the
    // damaged journal to the screen.
    ASSERT_TRUE(waitUntil([&] { return runIs(session.model(), RunState::Kind::finished); }));
    ASSERT_EQ(session.model().run()->problems.size(), 1u);
    EXPECT_NE(session.model().run()->problems[0].find("journal"), std::string::npos)
        << session.model().run()->problems[0];
}

TEST(MacControlsModel, StorageScanLeavesOutExcludedFoldersAndCleanRefusesThem) {
    SampleSession s;
    auto& m = s.model;
    m.scan();
    EXPECT_TRUE(m.scanning());
    ASSERT_TRUE(s.settled());
    ASSERT_TRUE(m.scanned());
    ASSERT_FALSE(m.storage().empty());
    // A copy, since each later scan may replace the list. The path taken from it below stays valid
    // for the same reason.
    const auto first = m.storage().front();
    ASSERT_FALSE(first.paths.empty());
    const auto& path = first.paths.front();
    const auto parent = path.substr(0, path.rfind('/'));

    struct Case {
        std::string excluded;
        bool kept;
    };
    // For an item at /a/b, excluding /a/b, /a/b/inner or /a/ hides it, but /a/bx doesn't: paths
    // are compared by whole components, not by leading text. The trailing slash must make no
    // difference.
    for (const auto& c : {Case{path, false}, Case{path + "/inner", false}, Case{parent + "/", false},
                          Case{path + "x", true}}) {
        s.session.setExcludedFolders({c.excluded});
        m.scan();
        ASSERT_TRUE(s.settled());
        bool found = false;
        for (const auto& item : m.storage()) found |= item.id == first.id;
        EXPECT_EQ(found, c.kept) << c.excluded;
    }
    // Chosen, then excluded: the cleanup is refused before any work starts.
    s.session.setExcludedFolders({});
    m.scan();
    ASSERT_TRUE(s.settled());
    m.setChosen(first.id, true);
    // Excluded after the choice and with no new scan, so the item is still listed and chosen, and
    // clean() itself has to notice.
    s.session.setExcludedFolders({parent});
    m.clean();
    // The refusal comes within the call, so nothing is awaited. The choice is kept for the owner
    // to look at again.
    EXPECT_FALSE(m.cleaning());
    EXPECT_EQ(m.cleanMessage(), "A selected item is excluded from cleanup. Refresh and review again.");
    EXPECT_TRUE(m.storageChosen().count(first.id));
}

TEST(MacControlsSession, ChangesArriveOncePerTurnAfterTheWrites) {
    SampleSession s;
    // The session's signal, not the model's: it gathers the writes of one event loop turn into one
    // signal.
    QSignalSpy spy(&s.session, &MacToolsSession::changed);
    s.model.setReviewing(true);
    s.model.setPage(maccontrols::Page::tweaks(mactools::TweakGroup::finder));
    s.model.setReviewing(false);
    EXPECT_EQ(spy.count(), 0) << "never before the writes are done";
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 1; }));
    // One more turn, so a second signal still in the queue would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    s.session.setExcludedFolders({"/x"});
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1) << "the excluded folders change neither flag";
    // The folders do reach the model, although the session sends no signal for them.
    EXPECT_EQ(s.model.excludedFolders(), std::vector<std::string>{"/x"});
}

// --- this system: autostart entries and caches in the tests' private homes

std::string env(const char* name) { return std::getenv(name); }

TEST(MacControlsLinux, ALoginEntrySwitchedOffAndOnAgain) {
    const auto autostart = env("XDG_CONFIG_HOME") + "/autostart";
    fs::create_directories(autostart);
    // Written before the session starts, as the entries are read at load. The count of one below
    // relies on no other test leaving an entry behind.
    const auto entry = autostart + "/syncer.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Syncer\nExec=/usr/bin/syncer --quiet\n";
    // With no platform given, the session works on this system's own, which has background items
    // but neither tweaks nor Apple Intelligence.
    MacToolsSession session(nullptr, FastClock{}.clock());
    auto& m = session.model();
    ASSERT_TRUE(waitUntil([&] { return m.loaded(); }));
    EXPECT_FALSE(m.facilities().tweaks);
    EXPECT_FALSE(m.facilities().appleIntelligence);
    EXPECT_TRUE(m.facilities().backgroundItems);
    ASSERT_EQ(m.background().size(), 1u);
    // A copy, because the list is read again after each switch.
    const auto item = m.background()[0];
    EXPECT_TRUE(m.backgroundOff().empty());

    // True means off. The entry's file stays and gets Hidden=true, and the journal records the
    // change.
    m.setBackground(item, true);
    EXPECT_TRUE(m.backgroundBusy());
    EXPECT_TRUE(session.isBusy());
    // Waits for both: the switch has to be over and the list of entries switched off has to show
    // it.
    ASSERT_TRUE(waitUntil([&] { return !session.isBusy() && m.backgroundOff().count(item.id()); }));
    EXPECT_EQ(m.run(), std::nullopt) << "no problems, no run sheet";
    EXPECT_NE(readFile(entry).find("Hidden=true"), std::string::npos);
    EXPECT_TRUE(m.journal().entries.count(item.id()));

    // Switching on again takes the Hidden=true line out, so the entry is active as before.
    m.setBackground(item, false);
    ASSERT_TRUE(waitUntil([&] { return !session.isBusy() && m.backgroundOff().empty(); }));
    EXPECT_EQ(readFile(entry).find("Hidden=true"), std::string::npos);
    // The folder is shared with other tests, which would otherwise count this entry among theirs.
    fs::remove(entry);
}

TEST(MacControlsLinux, AppCachesGoToThePrivateTrash) {
    const auto cache = env("XDG_CACHE_HOME") + "/SomeViewer";
    fs::create_directories(cache);
    // A real amount of data, so the cache has a size to report and the chosen bytes are above
    // zero.
    std::ofstream(cache + "/thumbs.db") << std::string(200000, 'x');
    MacToolsSession session(nullptr, FastClock{}.clock());
    auto& m = session.model();
    ASSERT_TRUE(waitUntil([&] { return m.loaded(); }));
    m.scan();
    ASSERT_TRUE(waitUntil([&] { return m.scanned() && !m.scanning(); }));
    // Points into the model's own list, so it is used up to the choice below and not after
    // clean(), which may change that list.
    const mactools::StorageItem* caches = nullptr;
    for (const auto& item : m.storage()) {
        if (item.id == "caches") caches = &item;
    }
    ASSERT_TRUE(caches);
    m.setChosen(caches->id, true);
    EXPECT_GT(m.chosenBytes(), 0);
    m.clean();
    // Set within the call, so the wait below can't pass before the cleanup has started.
    EXPECT_TRUE(m.cleaning());
    EXPECT_TRUE(session.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !m.cleaning(); }));
    ASSERT_TRUE(m.cleanMessage());
    // rfind from position 0 tests for a prefix; the rest of the text depends on the amount moved.
    EXPECT_EQ(m.cleanMessage()->rfind("Moved ", 0), 0u) << *m.cleanMessage();
    EXPECT_FALSE(fs::exists(cache));
    // Moved, not deleted: the folder is found whole under the trash's files folder, where the
    // owner can still get it back.
    EXPECT_TRUE(fs::exists(env("XDG_DATA_HOME") + "/Trash/files/SomeViewer"));
    // A cleanup that was carried out clears the choice, unlike the refused one above, which keeps
    // it.
    EXPECT_TRUE(m.storageChosen().empty());
}

}  // namespace
}  // namespace zizarer::test
