// SPDX-License-Identifier: MIT
// The Mac Controls screen offscreen over a real session: on the sample Mac
// (pages, badges, the pending bar, the review and run sheets) and on this
// system (only what works on Linux, in its words), the confirmations and
// what the host's own work holds back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "mactools/FolderMacPlatform.h"
#include "mactools/LinuxMacPlatform.h"
#include "model/ExplorerModel.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/macControls/MacControlsSheets.h"
#include "pages/macControls/MacControlsView.h"

namespace zizarer {
namespace {

using maccontrols::MacControlsView;
using maccontrols::Page;
using maccontrols::RunState;

// Drives the screen as its owner would: finds labels, buttons and switches by text or accessible
// name, clicks them, and compares what is shown with the model behind it. Screen owns a session
// and a view over it; SampleScreen gives it a sample Mac laid out in a temporary folder,
// LinuxScreen a small Linux home. The model finishes some work later, so a test typically makes a
// change, waits for the model with waitFor, calls refreshNow and then reads the texts. Label
// checks go through shownTexts, which skips empty labels and those hidden below the given root.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    }
    return texts;
}

// Matches a label's whole text, not a part of it, so a changed word or full stop makes the
// expected sentence count as missing.
bool shows(QWidget* root, const QString& text) { return shownTexts(root).contains(text); }

// Takes the first visible button whose accessible name or text equals the name, so a row that
// shows several labels can still be found by its one spoken name. Returns null when there is none,
// which some tests use to prove that a button is absent.
QPushButton* button(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QPushButton*>()) {
        if ((b->accessibleName() == name || b->text() == name) && b->isVisibleTo(root)) return b;
    }
    return nullptr;
}

// Looks at the accessible name alone and, unlike button(), also returns a switch that is hidden.
QCheckBox* toggleNamed(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QCheckBox*>()) {
        if (b->accessibleName() == name) return b;
    }
    return nullptr;
}

// The order of the members matters: the view takes the session by reference and its callback reads
// allowed, so both are built before the view and destroyed after it.
struct Screen {
    explicit Screen(std::shared_ptr<mactools::MacPlatform> platform)
        : session(std::move(platform)), view(session, [this] { return allowed; }) {
        view.resize(900, 760);
        view.show();
        // The first read runs in the background, so the view is refreshed after both the model and
        // its list of models have settled. A constructor can't use the ASSERT macros, so a timeout
        // is recorded here and the test carries on.
        EXPECT_TRUE(uitest::waitFor([&] { return model().loaded() && !model().loadingModels(); }));
        view.refreshNow();
    }
    maccontrols::AppModel& model() { return session.model(); }
    // Changing the page in the model doesn't count as drawn until the view is refreshed, so the
    // two steps are kept together for the checks that follow.
    void show(Page page) {
        model().setPage(page);
        view.refreshNow();
    }
    // Stands for the host's permission. The view's callback reads it on each call, so a test can
    // flip it while the screen is up.
    bool allowed = true;
    MacToolsSession session;
    MacControlsView view;
};

// A base class of its own because bases are built in the order they are listed: the folder exists
// before Screen's constructor needs its path, and is removed after the session and view are gone.
// As a member of SampleScreen it would be built too late.
struct SampleFolder {
    test::TempFolder folder;
};

struct SampleScreen : SampleFolder, Screen {
    SampleScreen() : Screen(sample(folder)) {}
    static std::shared_ptr<mactools::MacPlatform> sample(const test::TempFolder& f) {
        // The sample files are written first, so the platform made on the next line finds them in
        // place.
        mactools::FolderMacPlatform::layOutSample(f.path() + "/mac");
        return std::make_shared<mactools::FolderMacPlatform>(f.path() + "/mac");
    }
};

TEST(MacControlsView, TheSectionMenuReachesEveryPage) {
    SampleScreen s;
    auto* menu = s.view.sectionMenu();
    const QStringList expected{"Overview", "Apple Intelligence", "Privacy", "Annoyances", "Apple Apps", "Finder",
                               "Dock and Windows", "Typing", "Background Items", "Storage cleanup", "Undo"};
    // Stops the test on a mismatch, since the loop below uses the menu's count to index the
    // expected names.
    ASSERT_EQ(menu->count(), expected.size());
    const auto entries = maccontrols::sectionEntries(s.model().facilities());
    for (int i = 0; i < menu->count(); ++i) {
        EXPECT_EQ(menu->itemText(i), expected[i]);
        // Setting the index of a combo box from code doesn't emit activated, which Qt keeps for a
        // choice made by the user, so the test emits it by hand to take the owner's path.
        menu->setCurrentIndex(i);
        emit menu->activated(i);
        // Entry i of sectionEntries must be the page that menu row i opens; the menu and the
        // entries share one order.
        EXPECT_EQ(s.model().page(), entries[static_cast<size_t>(i)].second);
        s.view.refreshNow();
        EXPECT_TRUE(s.view.findChild<QWidget*>(QStringLiteral("macControlsPage"))) << expected[i].toStdString();
    }
}

TEST(MacControlsView, ABadgeThePendingBarAndDiscard) {
    SampleScreen s;
    s.show(Page::tweaks(mactools::TweakGroup::finder));
    const mactools::Tweak* off = nullptr;
    for (const auto& t : mactools::Tweaks::all()) {
        // Without a break the last Finder tweak that isn't applied wins; which one it is doesn't
        // matter. The pointer is used after the loop, so the list must outlive it.
        if (t.group == mactools::TweakGroup::finder && s.model().state(t) == mactools::TweakState::notApplied) off = &t;
    }
    ASSERT_TRUE(off);
    EXPECT_FALSE(s.view.pendingBar()->isVisibleTo(&s.view));
    auto* sw = toggleNamed(&s.view, QString::fromStdString(off->title));
    ASSERT_TRUE(sw);
    // The click stages the change and applies nothing yet: the row gets its badge and the bar
    // counts one change.
    sw->click();
    s.view.refreshNow();
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Applies on review")));
    EXPECT_TRUE(s.view.pendingBar()->isVisibleTo(&s.view));
    EXPECT_TRUE(shows(s.view.pendingBar(), QStringLiteral("1 change to apply")));
    button(s.view.pendingBar(), QStringLiteral("Discard"))->click();
    // Discarding also reads the state again, so the test waits for the empty count and for the end
    // of that reading before it looks at the bar.
    ASSERT_TRUE(uitest::waitFor([&] { return s.model().pendingCount() == 0 && !s.model().reading(); }));
    s.view.refreshNow();
    EXPECT_FALSE(s.view.pendingBar()->isVisibleTo(&s.view));
    EXPECT_FALSE(shows(&s.view, QStringLiteral("Applies on review")));
}

TEST(MacControlsView, APresetOpensTheReviewAndApplyWaitsForThePlan) {
    SampleScreen s;
    auto* choose = button(&s.view, QStringLiteral("Recommended: Choose…"));
    ASSERT_TRUE(choose);
    // The preset stages its choices and opens the review in one step, so reviewing() is true
    // straight after the click, before the view has drawn the sheet.
    choose->click();
    EXPECT_TRUE(s.model().reviewing());
    s.view.refreshNow();
    auto* sheet = s.view.reviewSheet();
    ASSERT_TRUE(sheet);
    // Checked before the wait below, while the plan is still being made; a review must not be
    // applied before its steps are known.
    EXPECT_FALSE(sheet->applyButton()->isEnabled()) << "no plan yet";
    ASSERT_TRUE(uitest::waitFor([&] { return sheet->plan().has_value(); }));
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    // The sheet lays the plan out on its next turn.
    EXPECT_TRUE(uitest::waitFor([&] {
        return shows(sheet, QStringLiteral("Approve the Zizarer profile in System Settings. macOS asks for this "
                                           "click. The locked settings change once you do."));
    }));
    EXPECT_TRUE(shows(sheet, QStringLiteral("Turn off every feature")));
    // Rejecting the sheet has to reach the model as well: the review ends there, but the staged
    // choices remain.
    sheet->reject();
    EXPECT_FALSE(s.model().reviewing());
    EXPECT_GT(s.model().pendingCount(), 0) << "cancelling the review keeps the choices";
}

TEST(MacControlsView, TheRunSheetFollowsTheRunAndDoneClosesIt) {
    SampleScreen s;
    struct Case {
        RunState run;
        QString shown;
    };
    const Case cases[] = {
        {RunState::working("Undoing changes"), "Undoing changes"},
        {RunState::approveProfile(true), "Remove the profile in System Settings"},
        {RunState::approveProfile(false), "Click Install, then enter your password."},
        {RunState::finished({}, 1'500'000'000), "Done"},
        {RunState::finished({"First problem."}, std::nullopt), "• First problem."},
    };
    for (const auto& c : cases) {
        // Puts the run state straight into the model, so each stage of the sheet can be checked
        // without running any real change.
        s.model().previewRun(c.run);
        s.view.refreshNow();
        uitest::settle();
        ASSERT_TRUE(s.view.runSheet());
        EXPECT_TRUE(shows(s.view.runSheet(), c.shown)) << c.shown.toStdString();
        // Fails when the menu is enabled during a busy run. For a finished run the condition holds
        // whatever the menu does, so nothing is claimed about it.
        EXPECT_FALSE(s.view.sectionMenu()->isEnabled() && c.run.isBusy()) << "busy: the screen is inert";
    }
    // Relies on the last case above being a finished run, whose button reads Done. Keep a finished
    // case at the end of the list.
    auto* done = button(s.view.runSheet(), QStringLiteral("Done"));
    ASSERT_TRUE(done);
    done->click();
    EXPECT_FALSE(s.model().run());
}

// Escape on the run sheet does what its one button does: the finished run's
// "Done" dismisses it; while the work runs it stays.
TEST(MacControlsView, EscapeOnTheRunSheetIsItsButton) {
    SampleScreen s;
    struct Case {
        RunState run;
        bool dismissed;
    };
    const Case cases[] = {
        {RunState::working("Undoing changes"), false},
        {RunState::finished({}, 1'500'000'000), true},
        {RunState::finished({"First problem."}, std::nullopt), true},
    };
    for (const auto& c : cases) {
        // Replaces whatever the previous case left, including the working run that Escape didn't
        // dismiss.
        s.model().previewRun(c.run);
        s.view.refreshNow();
        uitest::settle();
        ASSERT_TRUE(s.view.runSheet());
        QTest::keyClick(s.view.runSheet(), Qt::Key_Escape);
        uitest::settle();
        // run() is empty once the sheet is dismissed, so its negation is true for the two finished
        // cases and false for the working one.
        EXPECT_EQ(!s.model().run(), c.dismissed) << c.run.text;
    }
}

// This system in a temporary folder: one login entry of another app and
// one app cache.
struct LinuxFolder {
    test::TempFolder folder;
    // Runs before Screen's constructor when used as a base, so the platform's first read already
    // finds one background item and one cache. The subfolders must match the paths that
    // LinuxScreen::linux hands to the platform.
    LinuxFolder() {
        folder.write("config/autostart/syncer.desktop",
                     "[Desktop Entry]\nType=Application\nName=Syncer\nExec=/usr/bin/syncer --quiet\n");
        folder.write("cache/SomeViewer/thumbs.db", std::string(200000, 'x'));
    }
};

// LinuxFolder is listed before Screen for the same reason as in SampleScreen: its files must exist
// before the session reads them and last until it ends.
struct LinuxScreen : LinuxFolder, Screen {
    LinuxScreen() : Screen(linux(folder)) {}
    // Every place lies below the temporary folder, so neither reading nor cleaning touches the
    // real home. It is static so that the host page test can build the same platform over a folder
    // of its own.
    static std::shared_ptr<mactools::MacPlatform> linux(const test::TempFolder& f) {
        return std::make_shared<mactools::LinuxMacPlatform>(
            mactools::Places{f.path() + "/home", f.path() + "/data/Zizarer/MacTools", f.path() + "/home/Downloads",
                             f.path() + "/cache", f.path() + "/config/autostart"},
            nullptr);
    }
};

// Every text the owner can read in `root`: labels, buttons, menu entries,
// and a message box's parts.
QStringList readableTexts(QWidget* root) {
    QStringList texts = shownTexts(root);
    for (auto* b : root->findChildren<QAbstractButton*>()) {
        // Both the text and the accessible name are taken, since a screen reader may speak words
        // that the button doesn't show.
        if (b->isVisibleTo(root)) texts << b->text() << b->accessibleName();
    }
    for (auto* menu : root->findChildren<QComboBox*>()) {
        // The entries of a closed menu belong to no label or button, so they are read from the
        // combo box itself.
        for (int i = 0; i < menu->count(); ++i) texts << menu->itemText(i);
    }
    if (auto* box = qobject_cast<QMessageBox*>(root)) texts << box->text() << box->informativeText() << box->windowTitle();
    return texts;
}

// The words of the Mac's own features, which mean nothing on Linux.
QStringList macWords(const QStringList& texts) {
    // Whole words in any case: "dock" is found but "Docker" is not, and "Machine" doesn't count as
    // "Mac". The list also holds plain words such as "password" and the phrase "Not available".
    static const QRegularExpression mac(
        QStringLiteral("\\b(Mac|macOS|Apple|Siri|Xcode|Time Machine|Game Center|Safari|Finder|Dock|System Settings|"
                       "aerial|simulators?|snapshots?|profile|password|administrator|Not available)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // Returns the full offending texts rather than a yes or no, so comparing with an empty list
    // prints them when a check fails.
    QStringList found;
    for (const auto& text : texts) {
        if (mac.match(text).hasMatch()) found << text;
    }
    return found;
}

// The confirmation the screen opened, once it is shown.
QMessageBox* openConfirmation(MacControlsView& view) {
    QMessageBox* box = nullptr;
    // The lambda stores the box on each try, and the cast gives null while there is no
    // confirmation. After a timeout the last value is returned, which may be null, so callers
    // assert on it.
    EXPECT_TRUE(uitest::waitFor([&] { return (box = qobject_cast<QMessageBox*>(view.confirmation())) && box->isVisible(); }));
    return box;
}

TEST(MacControlsView, OnThisSystemOnlyWhatWorksHereIsOfferedInItsWords) {
    LinuxScreen s;
    // The single item is the Syncer entry from LinuxFolder; the counts checked below depend on it
    // having been read.
    ASSERT_TRUE(uitest::waitFor([&] { return s.model().background().size() == 1; }));
    const QStringList expected{"Overview", "Background Items", "Storage cleanup", "Undo"};
    auto* menu = s.view.sectionMenu();
    QStringList offered;
    for (int i = 0; i < menu->count(); ++i) offered << menu->itemText(i);
    EXPECT_EQ(offered, expected);

    // A page this system has no entry for shows the Overview.
    for (const auto& page : {Page::of(Page::Kind::intelligence), Page::tweaks(mactools::TweakGroup::finder)}) {
        s.show(page);
        // The model may hold a page that has no entry here; shownPage turns it into the Overview,
        // and the menu follows with its first row.
        EXPECT_EQ(maccontrols::shownPage(s.model()), Page::of(Page::Kind::overview));
        EXPECT_EQ(menu->currentIndex(), 0);
        EXPECT_TRUE(shows(&s.view, QStringLiteral("Debloat this computer")));
    }

    // The Overview: background items and space, no settings rows or presets.
    s.show(Page::of(Page::Kind::overview));
    EXPECT_TRUE(button(&s.view, QStringLiteral("Background items from other apps: 1 configured")));
    EXPECT_TRUE(button(&s.view, QStringLiteral("Space you can get back: Not scanned yet")));
    EXPECT_FALSE(shows(&s.view, QStringLiteral("Start with a preset")));
    EXPECT_FALSE(button(&s.view, QStringLiteral("Tweaks: Not available")));
    s.show(Page::of(Page::Kind::background));
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Items marked For all users start for everyone on this computer; "
                                              "switching one changes it only for you.")));

    // Every page, the storage page before and after its scan.
    for (int i = 0; i < menu->count(); ++i) {
        // The signal alone changes the page, so the menu's own index isn't touched here.
        emit menu->activated(i);
        s.view.refreshNow();
        EXPECT_EQ(macWords(readableTexts(&s.view)), QStringList()) << expected[i].toStdString();
    }
    s.show(Page::of(Page::Kind::storage));
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Looks for app caches. Nothing moves until you choose.")));
    // The scan runs in the background. Waiting for both flags makes sure there is a result and no
    // work still going on before the storage list is read.
    s.model().scan();
    ASSERT_TRUE(uitest::waitFor([&] { return s.model().scanned() && !s.model().scanning(); }));
    ASSERT_EQ(s.model().storage().size(), 1u);
    // An item has to be chosen before there is anything to move to the Trash, so this comes before
    // the click below.
    s.model().setChosen(s.model().storage()[0].id, true);
    s.view.refreshNow();
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Files go to the Trash, so they aren't gone until you empty it.")));
    EXPECT_EQ(macWords(readableTexts(&s.view)), QStringList());

    // The clean confirmation: the question, then what happens here.
    button(&s.view, QStringLiteral("Move to Trash…"))->click();
    auto* box = openConfirmation(s.view);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Move the selected items to the Trash?"));
    // Just the ending is compared, because the text before it describes the selection. The leading
    // full stop shows that a sentence comes first.
    EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral(". Files that belong to another account stay where they are.")))
        << box->informativeText().toStdString();
    EXPECT_EQ(macWords(readableTexts(box)), QStringList());
    box->reject();
    // The view lets go of the closed box on a later turn of the event loop, so its absence is
    // waited for rather than checked at once.
    EXPECT_TRUE(uitest::waitFor([&] { return !s.view.confirmation(); }));
    EXPECT_FALSE(s.model().cleaning()) << "cancelled: nothing moves";
}

// The question heads the dialog's body: a window-modal dialog may show no
// title bar, and the question must not live there alone.
TEST(MacControlsView, UndoEverythingAsksItsQuestionInTheBody) {
    LinuxScreen s;
    ASSERT_TRUE(uitest::waitFor([&] { return s.model().background().size() == 1; }));
    s.show(Page::of(Page::Kind::changes));
    // Undo depends on the journal, which is still empty: the button is there but disabled.
    EXPECT_FALSE(button(&s.view, QStringLiteral("Undo Everything…"))->isEnabled()) << "nothing to undo yet";
    EXPECT_TRUE(shows(&s.view, QStringLiteral("None.")));
    // A copy, so its id can still be looked up in the journal however the model's list changes
    // after the switch.
    const auto item = s.model().background()[0];
    s.model().setBackground(item, true);
    // The switch is written in the background. Once the session is idle and the journal has an
    // entry under this id, there is something to undo.
    ASSERT_TRUE(uitest::waitFor([&] { return !s.session.isBusy() && s.model().journal().entries.count(item.id()); }));
    s.view.refreshNow();
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Background item: Syncer")));
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Puts every background item back as it was before Zizarer switched it.")));
    auto* undo = button(&s.view, QStringLiteral("Undo Everything…"));
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->click();
    auto* box = openConfirmation(s.view);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Undo everything Zizarer changed?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Files in the Trash stay there."));
    // Pressing Enter without reading must cancel, not undo.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    for (auto* label : box->findChildren<QLabel*>()) {
        // Plain text keeps a name that contains markup, such as one from a desktop entry, from
        // being drawn as rich text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    box->reject();
    EXPECT_TRUE(uitest::waitFor([&] { return !s.view.confirmation(); }));
    EXPECT_FALSE(s.model().run()) << "cancelled: nothing undone";
}

TEST(MacControlsView, TheHostsOwnWorkMakesTheScreenInert) {
    LinuxScreen s;
    EXPECT_FALSE(shows(&s.view, QStringLiteral("Mac Controls requires macOS 26 or newer.")));
    EXPECT_FALSE(shows(&s.view, QStringLiteral("Finish the current storage operation or cleanup review to use System Controls.")));
    // The view isn't told of this change, so it is refreshed by hand; the way back below goes
    // through hostChanged() and waits for the view to catch up.
    s.allowed = false;
    s.view.refreshNow();
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Finish the current storage operation or cleanup review to use System Controls.")));
    EXPECT_FALSE(s.view.sectionMenu()->isEnabled());
    s.allowed = true;
    s.view.hostChanged();
    EXPECT_TRUE(uitest::waitFor([&] { return s.view.sectionMenu()->isEnabled(); }));
}

// The workspace's page as the window makes it: the host's storage work, a
// staged cleanup, saved-scan work and a running conversation export each
// hold the screen back, and it comes back when they end.
class MacControlsHostPage : public test::ModelTest {};

TEST_F(MacControlsHostPage, EachOfTheHostsFourKindsOfWorkHoldsTheScreenBack) {
    LinuxFolder linux;
    MacToolsSession session(LinuxScreen::linux(linux.folder));
    ASSERT_TRUE(uitest::waitFor([&] { return session.model().loaded(); }));
    auto& m = model();
    // The model gets a pointer to a session that lives on this test's stack, so it has to be
    // cleared again before the test returns.
    m.setFeature(&session, testSeam());
    InspectorBinding inspector{[] { return false; }, [](bool) {}};
    const auto* page = WorkspacePages::shared().find(Workspace::macControls);
    ASSERT_TRUE(page && page->make);
    // Made through the registry, as the window does it, so the wiring between the host's model and
    // the view is tested too, not just the view.
    std::unique_ptr<QWidget> widget(page->make(PageContext{m, inspector}));
    auto* view = qobject_cast<MacControlsView*>(widget.get());
    ASSERT_TRUE(view);
    widget->show();
    const QString notice = QStringLiteral("Finish the current storage operation or cleanup review to use System Controls.");
    ASSERT_TRUE(uitest::waitFor([&] { return !shows(view, notice) && view->sectionMenu()->isEnabled(); }));

    auto& archive = m.feature<ConversationArchiveModel>();
    struct Case {
        const char* name;
        std::function<void(bool)> hold;
    };
    // Each case switches one kind of work on or off. For the staged cleanup a set with one id
    // holds the screen and an empty set lets go of it.
    const Case cases[] = {
        {"a storage operation", [&](bool on) { m.setBusy(on, testSeam()); }},
        {"a staged cleanup", [&](bool on) { m.setStaged(on ? NodeIDSet{1} : NodeIDSet{}, testSeam()); }},
        {"saved-scan work", [&](bool on) { m.setSnapshotBusy(on, testSeam()); }},
        {"a conversation export", [&](bool on) { archive.setBusy(on); }},
    };
    for (const auto& c : cases) {
        c.hold(true);
        // No refresh is called here: the page must notice the host's change by itself.
        EXPECT_TRUE(uitest::waitFor([&] { return shows(view, notice) && !view->sectionMenu()->isEnabled(); }, 2000))
            << c.name;
        // Let go before the next case, so each kind of work is shown to hold the screen without
        // help from another.
        c.hold(false);
        EXPECT_TRUE(uitest::waitFor([&] { return !shows(view, notice) && view->sectionMenu()->isEnabled(); }, 2000))
            << c.name << " ended";
    }
    // The page goes first, while the session and model it uses still exist; then the model drops
    // its pointer to the session.
    widget.reset();
    m.setFeature<MacToolsSession>(nullptr, testSeam());
}

// The system's autostart entries are listed beside the owner's, marked as
// starting for everyone; the confirmation says the switch is the owner's
// alone.
TEST(MacControlsView, OnThisSystemTheSystemsAutostartEntriesAreMarkedForAllUsers) {
    namespace fs = std::filesystem;
    // Uses the whole variable as one path, so the test run must set XDG_CONFIG_DIRS to a single
    // writable folder and not to a list.
    const fs::path folder = fs::path(qEnvironmentVariable("XDG_CONFIG_DIRS").toStdString()) / "autostart";
    const fs::path own = fs::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "autostart";
    fs::create_directories(folder);
    fs::create_directories(own);
    std::ofstream(folder / "view-agent.desktop") << "[Desktop Entry]\nType=Application\nName=View Agent\nExec=/usr/bin/agent\n";
    std::ofstream(own / "view-own.desktop") << "[Desktop Entry]\nType=Application\nName=View Own\nExec=/usr/bin/own\n";
    {
        // With no platform given, the session is expected to find the entries in the XDG folders
        // written above. The inner block ends the screen before those files are removed.
        Screen s(nullptr);
        s.show(Page::of(Page::Kind::background));
        ASSERT_EQ(s.model().background().size(), 2u);
        EXPECT_TRUE(shows(&s.view, QStringLiteral("View Agent")));
        EXPECT_TRUE(shows(&s.view, QStringLiteral("View Own")));
        // Exactly one mark for two items: the system's entry has it, the owner's doesn't.
        EXPECT_EQ(shownTexts(&s.view).count(QStringLiteral("For all users")), 1);
        EXPECT_FALSE(shows(&s.view, QStringLiteral("No background items from other apps.")));
        // The accessible name joins the entry's name and its file name without the extension,
        // which tells apart entries that share a name.
        auto* sw = toggleNamed(&s.view, QStringLiteral("View Agent view-agent"));
        ASSERT_TRUE(sw);
        sw->click();
        ASSERT_TRUE(uitest::waitFor([&] { return s.view.confirmation() != nullptr; }));
        auto* box = qobject_cast<QMessageBox*>(s.view.confirmation());
        ASSERT_TRUE(box);
        // The question heads the body, the message follows it.
        EXPECT_EQ(box->text(), QStringLiteral("Turn off this background item?"));
        EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral(" It starts for all users; this changes it only for you.")))
            << box->informativeText().toStdString();
        box->reject();
    }
    // Both folders come from the environment and outlive this test, so the entries are removed to
    // keep them out of later tests' lists.
    fs::remove(folder / "view-agent.desktop");
    fs::remove(own / "view-own.desktop");
}

}  // namespace
}  // namespace zizarer
