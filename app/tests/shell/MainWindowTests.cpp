// SPDX-License-Identifier: MIT
// The main window offscreen: every workspace through its sidebar row (by
// its automation id, by mouse and by keyboard), the commands' states, the
// launch options, and the message and about sheets.
#include <QLabel>

#include <gtest/gtest.h>

#include "pages/agents/AgentAccessView.h"
#include "pages/aiSessions/AISessionsView.h"
#include "pages/applications/ApplicationsView.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/macControls/MacControlsView.h"
#include "pages/processes/DriveMonitoringView.h"
#include "pages/processes/ProcessesView.h"

#include "pages/dashboard/DashboardView.h"


#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QFile>
#include <QLayout>
#include <QListView>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/VantryTheme.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/pending/PendingPage.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/snapshots/SavedHistoryView.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "shell/ExplorerView.h"
#include "shell/IdleWork.h"
#include "shell/ShellRules.h"
#include "shell/ShellSheets.h"
#include "shell/SidebarView.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::turnUntil;
using uitest::waitFor;
using uitest::writeFile;

// Each test gets a model and a main window of its own over a headless platform, shown and settled
// before the body runs. A body drives the window with clicks and keys or the model with its
// setters, calls settle() so that the view catches up, then reads back the model's state and the
// page in the main region. The introduction counts as unseen at the start, so a test that wants it
// out of the way calls setIntroductionSeen() first.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The standard store outlives a single test, so a value written earlier would still be
        // there. It is removed before the model and the window are made, so that neither can read
        // it.
        diskcore::DefaultsStore::standard().remove(ExplorerView::kIntroductionSeenKey);
        model = std::make_unique<ExplorerModel>(ExplorerServices::standard(), platform);
        window = std::make_unique<MainWindow>(*model);
        // Set before show(), because the show runs the launch actions from these arguments. A lone
        // program name asks for no scan and no particular workspace, which leaves the window on
        // the dashboard.
        window->view()->setLaunchArguments({QStringLiteral("zizarer")});
        window->show();
        settle();
    }
    void TearDown() override {
        // The window was built on the model and goes first. The workers are waited for while the
        // model still exists; letting the members destroy themselves would give the same order but
        // without this wait.
        window.reset();
        model->waitForWorkers();
        model.reset();
    }

    // Finds a row by its object name, the prefix followed by the workspace's raw value. The result
    // is null for a workspace without a row, and some tests use that as their check. The length is
    // passed along because a string_view need not end in a null character.
    SidebarRow* row(Workspace workspace) {
        const std::string_view raw = rawValue(workspace);
        return window->findChild<SidebarRow*>(QStringLiteral("workspace-") +
                                              QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    }

    // Declared before the model that is constructed with it, and the model before the window, so
    // that destruction in reverse order takes the window first and the platform last.
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    std::unique_ptr<MainWindow> window;
};

// The focused row answers Return and Enter (the keypad's too) as it answers
// Space; Return with a modifier is left to the window.
TEST_F(MainWindowTest, ReturnActivatesTheFocusedSidebarRowAsSpaceDoes) {
    window->view()->setIntroductionSeen();
    window->show();
    struct Press {
        Workspace row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool switches;
    };
    // The presses run in this order on one window, and each row differs from the workspace shown
    // before it, so a press that does nothing cannot pass as a switch. After the keypad's Enter
    // the model is on processes, so Control with Return on the dashboard row must leave it on
    // processes.
    const Press presses[] = {
        {Workspace::processes, Qt::Key_Space, Qt::NoModifier, true},
        {Workspace::dashboard, Qt::Key_Return, Qt::NoModifier, true},
        {Workspace::processes, Qt::Key_Enter, Qt::KeypadModifier, true},
        {Workspace::dashboard, Qt::Key_Return, Qt::ControlModifier, false},
    };
    for (const Press& press : presses) {
        SidebarRow* button = row(press.row);
        ASSERT_NE(button, nullptr);
        // Read before the key is sent, as it is the expected result for a press that must not
        // switch.
        const Workspace before = model->workspace();
        button->setFocus();
        QTest::keyClick(button, press.key, press.modifiers);
        settle();
        EXPECT_EQ(model->workspace(), press.switches ? press.row : before)
            << rawValue(press.row) << " key " << press.key;
    }
}

// Goes through every workspace, including those without a row. For each row it clicks once, then
// checks the model's workspace and storage section, the highlight and the kind of page shown. No
// scan is loaded at any point, so a page that needs one appears as its empty state.
TEST_F(MainWindowTest, EverySidebarRowSwitchesItsWorkspace) {
    ASSERT_NE(window->findChild<QWidget*>(QStringLiteral("open-settings")), nullptr);
    window->view()->setIntroductionSeen();
    EXPECT_EQ(row(Workspace::acknowledgments), nullptr) << "acknowledgments has no row";
    size_t rows = 0;
    for (Workspace workspace : allWorkspaces()) {
        SidebarRow* button = row(workspace);
        // Having a group in the registry is what gives a workspace its sidebar row. One without a
        // group must have no row, and is skipped before the click.
        if (!WorkspaceRegistry::shared().find(workspace)->group) {
            EXPECT_EQ(button, nullptr) << rawValue(workspace);
            continue;
        }
        ASSERT_NE(button, nullptr) << rawValue(workspace);
        ++rows;
        // Turned on again before each click, so that the check below proves this click hid the
        // page and not an earlier one.
        model->setShowWelcome(true);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_FALSE(model->showWelcome()) << "every click hides the welcome page";
        // Cleanup and developer are sections of the storage page, so clicking their rows sets the
        // workspace to explore and the section to their own. The explore row has to set its
        // section back too, or the one clicked before would stay. Other rows simply select their
        // own workspace.
        switch (workspace) {
        case Workspace::cleanup:
            EXPECT_EQ(model->workspace(), Workspace::explore);
            EXPECT_EQ(model->storageSection(), StorageSection::cleanup);
            break;
        case Workspace::developer:
            EXPECT_EQ(model->workspace(), Workspace::explore);
            EXPECT_EQ(model->storageSection(), StorageSection::developer);
            break;
        case Workspace::explore:
            EXPECT_EQ(model->workspace(), Workspace::explore);
            EXPECT_EQ(model->storageSection(), StorageSection::explore);
            break;
        default:
            EXPECT_EQ(model->workspace(), workspace);
        }
        EXPECT_TRUE(button->isHighlighted()) << rawValue(workspace);
        // Several rows share the explore workspace, so a highlight that followed the workspace
        // alone would light them together. This loop catches that, passing over workspaces that
        // have no row.
        for (Workspace other : allWorkspaces()) {
            if (other != workspace && row(other)) {
                EXPECT_FALSE(row(other)->isHighlighted()) << rawValue(other) << " lit with " << rawValue(workspace);
            }
        }
        // Explore and cleanup are added by hand to what requiresScan() answers, since without a
        // scan they show the empty state as well.
        const bool needsScan = requiresScan(workspace) || workspace == Workspace::explore ||
                               workspace == Workspace::cleanup;
        QWidget* page = window->view()->mainRegionWidget();
        ASSERT_NE(page, nullptr);
        // Its registered page (each feature's tests check the page's class),
        // or the placeholder for a workspace without one.
        const WorkspacePage* registered = WorkspacePages::shared().find(workspace);
        // This case is tested first because a workspace may have a registered page and still show
        // the empty state while no scan is loaded.
        if (needsScan) {
            EXPECT_NE(qobject_cast<ScanWelcomeView*>(page), nullptr) << "empty state for " << rawValue(workspace);
        } else if (registered && registered->make) {
            EXPECT_EQ(qobject_cast<PendingPage*>(page), nullptr) << rawValue(workspace);
            EXPECT_EQ(qobject_cast<ScanWelcomeView*>(page), nullptr) << rawValue(workspace);
        } else {
            EXPECT_NE(qobject_cast<PendingPage*>(page), nullptr) << rawValue(workspace);
        }
    }
    // The count of rows clicked is held against two lists: the sidebar's own entries and the
    // built-in descriptors that have a group. The loop asked the shared registry, so a difference
    // between that and the built-in one shows up here.
    EXPECT_EQ(rows, sidebarEntries().size());
    const std::vector<WorkspaceDescriptor> declared = WorkspaceRegistry::builtIn();
    EXPECT_EQ(rows, static_cast<size_t>(std::count_if(declared.begin(), declared.end(),
                                                      [](const WorkspaceDescriptor& d) { return d.group.has_value(); })));
}

TEST_F(MainWindowTest, RowsAnswerTheKeyboard) {
    SidebarRow* processes = row(Workspace::processes);
    ASSERT_NE(processes, nullptr);
    // Strong focus means the row takes the focus by Tab as well as by a click.
    EXPECT_EQ(processes->focusPolicy(), Qt::StrongFocus);
    processes->setFocus();
    QTest::keyClick(processes, Qt::Key_Space);
    settle();
    EXPECT_EQ(model->workspace(), Workspace::processes);
    // Ctrl+6 is the Drive Monitoring command.
    QTest::keyClick(window.get(), Qt::Key_6, Qt::ControlModifier);
    settle();
    EXPECT_EQ(model->workspace(), Workspace::driveMonitoring);
}

// No scan has been loaded, so Find Files is dimmed and its tooltip says why. Snapshots stays
// usable without a scan, and explore is not dimmed either, although its page has no results to
// show yet.
TEST_F(MainWindowTest, DimmedRowsAndTheFirstScanButton) {
    EXPECT_TRUE(row(Workspace::findFiles)->isDimmed());
    EXPECT_EQ(row(Workspace::findFiles)->toolTip(), QStringLiteral("Scan a disk or folder to see these results."));
    EXPECT_FALSE(row(Workspace::snapshots)->isDimmed());
    EXPECT_FALSE(row(Workspace::explore)->isDimmed());
    StorageButton* first = nullptr;
    for (auto* button : window->findChildren<StorageButton*>()) {
        // The button is found by its accessible name, which keeps its capitals, while the text
        // drawn on it is lower case; the last check of this test pins that difference.
        if (button->accessibleName() == QStringLiteral("Start Scan…")) {
            first = button;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("start scan…"));
}

TEST_F(MainWindowTest, CommandsFollowTheModel) {
    QAction* find = window->command(QStringLiteral("Find Files"));
    QAction* rescan = window->command(QStringLiteral("Rescan"));
    QAction* cancel = window->command(QStringLiteral("Cancel Scan"));
    // These states belong to a model without a scan, where there is nothing to search, repeat or
    // cancel. The launch scan's test checks that Rescan becomes enabled once a scan is loaded.
    ASSERT_TRUE(find && rescan && cancel);
    EXPECT_FALSE(find->isEnabled());
    EXPECT_FALSE(rescan->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(find->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_EQ(window->command(QStringLiteral("Developer Artifacts"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+4")));
}

TEST_F(MainWindowTest, ScanLaunchOptionStartsAScanAndLeavesTheIntroduction) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkpath(QStringLiteral("a/b"));
    QFile file(folder.path() + QStringLiteral("/a/b/data.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();

    // A plain launch opens the dashboard, which shows its own page even while the introduction is
    // unseen. Switching to explore brings the introduction into the main region, so that leaving
    // it can be observed.
    model->setWorkspace(Workspace::explore);
    settle();
    EXPECT_EQ(window->view()->mainRegion(), MainRegionContent::accessIntroduction);
    // The fixture's show has already run the launch actions with the program name alone, so the
    // new arguments take effect only through the explicit run below.
    window->view()->setLaunchArguments(
        {QStringLiteral("zizarer"), QStringLiteral("--scan"), folder.path(), QStringLiteral("--workspace"),
         QStringLiteral("Snapshots")});
    window->view()->runLaunchActions();
    // Checked before any waiting: the launch option marks the introduction as seen when it runs,
    // not when the scan ends.
    EXPECT_TRUE(window->view()->introductionSeen());
    ASSERT_TRUE(waitFor([&] { return model->scan() != nullptr && !model->busy(); }));
    settle();
    EXPECT_EQ(model->scan()->rootPath, folder.path().toStdString());
    EXPECT_EQ(model->workspace(), Workspace::snapshots);
    EXPECT_FALSE(row(Workspace::findFiles)->isDimmed());
    EXPECT_TRUE(window->command(QStringLiteral("Rescan"))->isEnabled());

    // A second run with a scan loaded starts nothing but applies the
    // destination.
    window->view()->setLaunchArguments({QStringLiteral("zizarer"), QStringLiteral("--scan"), QStringLiteral("/"),
                                        QStringLiteral("--dashboard")});
    window->view()->runLaunchActions();
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->workspace(), Workspace::dashboard);
    EXPECT_EQ(model->scan()->rootPath, folder.path().toStdString());
}

// While the window is idle, the pages it keeps (the storage workspace and
// the welcome page not shown) are built hidden at the main region's size and
// laid out; the scan's end then shows the storage page built ahead instead of
// building a second one.
TEST_F(MainWindowTest, TheKeptPagesAreBuiltAheadAndTheScanShowsTheOneBuilt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(writeFile(folder.path() + QStringLiteral("/a/data.bin"), 4096));
    model->setWorkspace(Workspace::explore);
    settle();
    ASSERT_EQ(window->view()->mainRegion(), MainRegionContent::accessIntroduction);
    QWidget* region = window->findChild<QWidget*>(QStringLiteral("main-region"));
    ASSERT_NE(region, nullptr);

    // Two welcome views are expected because one class serves two pages: the introduction on
    // screen and the hidden empty state.
    ASSERT_TRUE(waitFor([&] {
        return window->findChild<StorageWorkspace*>() && window->findChildren<ScanWelcomeView*>().size() == 2;
    }));
    auto* storage = window->findChild<StorageWorkspace*>();
    QWidget* introduction = window->view()->mainRegionWidget();
    EXPECT_FALSE(storage->isVisible());
    EXPECT_TRUE(introduction->isVisible());
    EXPECT_EQ(storage->parentWidget(), region);
    EXPECT_EQ(storage->size(), region->size());
    // A hidden widget can have the right size while its layout has not run yet. The layout's
    // geometry equals the page's rectangle only once it has been activated at that size, which may
    // take further idle turns.
    ASSERT_TRUE(waitFor([&] { return storage->layout()->geometry() == storage->rect(); }));

    model->setShowWelcome(false);
    model->start(folder.path().toStdString(), Workspace::explore, false, true, false);
    ASSERT_TRUE(waitFor([&] { return model->scan() != nullptr && !model->busy(); }));
    // The model finishes first and the view follows in a later turn, so the main region is waited
    // for separately.
    ASSERT_TRUE(waitFor([&] { return window->view()->mainRegion() == MainRegionContent::workspacePage; }));
    settle();
    // Compared by pointer with the page found before the scan. Together with the count of one
    // below, it proves that the page was reused and not replaced by an equal one.
    EXPECT_EQ(window->view()->mainRegionWidget(), storage);
    EXPECT_TRUE(storage->isVisible());
    EXPECT_EQ(storage->geometry(), region->rect());
    EXPECT_FALSE(introduction->isVisible());
    EXPECT_EQ(window->findChildren<StorageWorkspace*>().size(), 1);
}

// The standard services, whose scans wait until `released` is set (or
// they are cancelled) before they read anything.
ExplorerServices servicesWithHeldScans(const std::shared_ptr<std::atomic<bool>>& released) {
    ExplorerServices services = ExplorerServices::standard();
    // The original function is copied into the capture before the assignment replaces it, so the
    // wrapper calls the standard scan and not itself. The flag is captured as a shared pointer and
    // so lives as long as any copy of the closure, whatever becomes of the test's own pointer.
    services.scan = [released, scan = services.scan](const diskcore::ScanOptions& options,
                                                     const diskcore::CancellationToken& token,
                                                     const diskcore::ScanProgressCallback& progress) {
        // The flag is atomic because the test sets it from its own thread while a scan worker
        // polls it every 2 milliseconds. Cancelling ends the wait too, so a held scan can still be
        // stopped; the standard scan is then called with the cancelled token.
        while (!released->load() && !token.isCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return scan(options, token, progress);
    };
    return services;
}

// The window's first exposure with a launch scan: a scan that has ended
// shows its results in the first frame, laid out in the main region, whether
// its end was published before the exposure or is still on its way to the
// interface thread; the empty state of the running scan is then never built.
// A scan still running shows the empty state first, then its results once it
// ends.
TEST(FirstFrameTest, TheFirstExposureShowsThePageOfTheScanAsItIsThen) {
    // The stages a scan can be in when the window is first exposed: its result is already in the
    // model, its worker has finished but the event telling the model is still queued, or the
    // worker is still held.
    enum class AtExposure { published, ended, running };
    struct Case {
        const char* name;
        AtExposure scan;
        MainRegionContent atExposure;
    };
    const Case cases[] = {
        {"ended and published before the exposure", AtExposure::published, MainRegionContent::workspacePage},
        {"ended, its end not published yet", AtExposure::ended, MainRegionContent::workspacePage},
        {"still running at the exposure", AtExposure::running, MainRegionContent::emptyState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diskcore::DefaultsStore::standard().remove(ExplorerView::kIntroductionSeenKey);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(writeFile(folder.path() + QStringLiteral("/a/data.bin"), 4096));
        // Only the running case starts held. In the others the flag is set from the beginning, so
        // the scan goes straight through.
        auto released = std::make_shared<std::atomic<bool>>(c.scan != AtExposure::running);
        const ExplorerServices services = servicesWithHeldScans(released);
        HeadlessPlatform platform;
        auto model = std::make_unique<ExplorerModel>(services, platform);
        auto window = std::make_unique<MainWindow>(*model);
        window->view()->setLaunchArguments({QStringLiteral("zizarer"), QStringLiteral("--scan"), folder.path()});
        window->show();  // starts the scan; the window is not exposed yet
        // Holds even if the worker has finished by now, because the model learns of the end from a
        // posted event that has not been delivered yet.
        ASSERT_TRUE(model->busy());
        if (c.scan != AtExposure::running) {
            // Waits for the worker without delivering its event to the model. This alone produces
            // the case of a scan that has ended but is not published.
            model->waitForWorkers();
        }
        if (c.scan == AtExposure::published) {
            // Delivers only the queued calls addressed to the model. Turning the whole event loop
            // would also deliver the window's own events, its exposure among them, and the order
            // under test would be lost.
            QCoreApplication::sendPostedEvents(model.get(), QEvent::MetaCall);  // the scan's end, published
            ASSERT_NE(model->scan(), nullptr);
        }
        // Sent straight to the native window, so it is handled before sendEvent() returns. The
        // checks below therefore see the first frame's state with no further event turn in
        // between.
        QExposeEvent exposure{QRegion(window->rect())};
        QCoreApplication::sendEvent(window->windowHandle(), &exposure);
        EXPECT_EQ(window->view()->mainRegion(), c.atExposure);
        // A welcome view may exist only in the running case. For the two ended cases the list must
        // be empty, which shows that the empty state was not even built and hidden.
        EXPECT_EQ(window->findChildren<ScanWelcomeView*>().isEmpty(), c.scan != AtExposure::running);
        QWidget* region = window->findChild<QWidget*>(QStringLiteral("main-region"));
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(window->view()->mainRegionWidget()->geometry(), region->rect());
        EXPECT_EQ(window->view()->mainRegionWidget()->isVisible(), true);

        // Lets the held scan of the running case go on; for the others the flag is already set.
        // From here on, all the cases must end on the workspace page.
        released->store(true);
        ASSERT_TRUE(waitFor([&] { return model->scan() != nullptr && !model->busy(); }));
        ASSERT_TRUE(waitFor([&] { return window->view()->mainRegion() == MainRegionContent::workspacePage; }));
        // Same order as the fixture's teardown. It happens inside the loop so that nothing of this
        // case is left when the next one removes the setting and builds its own window.
        window.reset();
        model->waitForWorkers();
    }
}

// The main window builds no page before its show: the show's launch
// actions choose the workspace, and the page of that workspace is the only
// one built, once, laid out in the main region by the first exposure. A
// launch scan's page is chosen by that exposure (the scan may have ended by
// then).
TEST(FirstFrameTest, TheShowBuildsTheLaunchsPageAndNoOther) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(writeFile(folder.path() + QStringLiteral("/a/data.bin"), 4096));
    struct Case {
        const char* name;
        QStringList arguments;
        Workspace workspace;
        MainRegionContent content;
        // Whether the page already exists when show() returns. It is false for the launch scan,
        // whose page is not chosen until the exposure.
        bool builtByShow;
    };
    const Case cases[] = {
        {"plain launch", {QStringLiteral("zizarer")}, Workspace::dashboard, MainRegionContent::workspacePage, true},
        {"launch scan still running",
         {QStringLiteral("zizarer"), QStringLiteral("--scan"), folder.path()},
         Workspace::explore,
         MainRegionContent::emptyState,
         false},
        {"launch into AI Sessions",
         {QStringLiteral("zizarer"), QStringLiteral("--workspace"), QStringLiteral("AI Sessions")},
         Workspace::aiSessions,
         MainRegionContent::workspacePage,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diskcore::DefaultsStore::standard().remove(ExplorerView::kIntroductionSeenKey);
        // Never set before the checks are done, so the launch scan cannot end early and the page
        // chosen at the exposure is certain to be the empty state.
        auto released = std::make_shared<std::atomic<bool>>(false);
        const ExplorerServices services = servicesWithHeldScans(released);
        HeadlessPlatform platform;
        auto model = std::make_unique<ExplorerModel>(services, platform);
        auto window = std::make_unique<MainWindow>(*model);
        window->view()->setLaunchArguments(c.arguments);
        EXPECT_EQ(window->view()->mainRegionWidget(), nullptr);
        EXPECT_TRUE(window->findChildren<DashboardView*>().isEmpty());

        window->show();
        EXPECT_EQ(model->workspace(), c.workspace);
        QWidget* page = window->view()->mainRegionWidget();
        EXPECT_EQ(page != nullptr, c.builtByShow);
        // Zero for the launch scan as well: between the show and the exposure there is no page at
        // all, not a provisional welcome view.
        EXPECT_EQ(window->findChildren<ScanWelcomeView*>().size(), 0);
        const qsizetype dashboards = window->findChildren<DashboardView*>().size();
        EXPECT_EQ(dashboards, c.workspace == Workspace::dashboard ? 1 : 0);
        QExposeEvent exposure{QRegion(window->rect())};
        QCoreApplication::sendEvent(window->windowHandle(), &exposure);
        EXPECT_EQ(window->view()->mainRegion(), c.content);
        QWidget* region = window->findChild<QWidget*>(QStringLiteral("main-region"));
        ASSERT_NE(region, nullptr);
        // When the show built the page, the pointer taken before the exposure is kept, so the
        // comparison below proves that the exposure did not swap it for another. Only the launch
        // scan's page has to be fetched now.
        if (!c.builtByShow) {
            page = window->view()->mainRegionWidget();
            ASSERT_NE(page, nullptr);
        }
        EXPECT_EQ(window->view()->mainRegionWidget(), page);
        EXPECT_EQ(page->geometry(), region->rect());
        EXPECT_TRUE(page->isVisible());

        // A scan still held would keep polling, and the wait for the workers below could then hang
        // on it.
        released->store(true);
        window.reset();
        model->waitForWorkers();
    }
}

// The focusable controls of `page` in the window's tab order, by name.
QStringList tabOrder(QWidget* page) {
    // Qt's focus chain is a ring through the whole window, so the walk starts at the window and
    // ends on coming back to it. The page's descendants that take Tab are kept: strong focus
    // includes the Tab bit, click focus does not. A control without an accessible name is listed
    // by its class name, so that it still counts when two pages are compared. Hidden controls are
    // listed too.
    QStringList names;
    QWidget* start = page->window();
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) {
            names << (w->accessibleName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                    : w->accessibleName());
        }
    }
    return names;
}

// A kept page is built ahead one section per idle turn; when it is asked
// for before its sections are all built, it shows complete, with the same
// controls in the same tab order as the page built at once.
TEST_F(MainWindowTest, AKeptPageShownBeforeItIsBuiltAheadShowsComplete) {
    // A window whose idle queue waits for the test: on a fast machine the
    // fixture's settling alone would build the page to its end.
    window.reset();
    window = std::make_unique<MainWindow>(*model);
    window->view()->setLaunchArguments({QStringLiteral("zizarer")});
    // The queue is a child of the window and exists before the show, which lets the test hold it
    // back before any page can be built ahead.
    auto* idle = window->findChild<IdleWork*>();
    ASSERT_NE(idle, nullptr);
    // Has to come before the key press below, since the deferral is the quiet time after input.
    // The interval is made long enough not to run out while the test gets ready.
    idle->setQuietInterval(60'000);
    // The key goes to a widget outside the window, and the queue defers all the same, so it counts
    // input from anywhere in the application.
    QWidget elsewhere;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(&elsewhere, &key);
    ASSERT_TRUE(idle->isDeferred());
    window->show();
    model->setWorkspace(Workspace::explore);
    settle();
    idle->setQuietInterval(0);  // one step per turn from here
    ASSERT_EQ(window->view()->mainRegion(), MainRegionContent::accessIntroduction);
    QWidget* shown = window->view()->mainRegionWidget();
    ScanWelcomeView* empty = nullptr;
    // The condition is looked at between turns, so the wait stops soon after the second page
    // appears, while sections of it are still to be built. The assertion that follows depends on
    // that.
    ASSERT_TRUE(turnUntil([&] {
        for (ScanWelcomeView* page : window->findChildren<ScanWelcomeView*>()) {
            // The introduction on screen is of the same class, so it is told apart by its pointer.
            if (page != shown) {
                empty = page;
            }
        }
        return empty != nullptr;
    }));
    ASSERT_GT(empty->stepsLeft(), 0u);  // asked for half built
    EXPECT_FALSE(empty->isVisible());

    // Find Files needs a scan, so it asks for the half-built empty state. refreshNow() applies the
    // switch at once, with no idle turn that could have built the remaining sections, so it is the
    // showing itself that must complete the page.
    model->setWorkspace(Workspace::findFiles);
    window->view()->refreshNow();
    ASSERT_EQ(window->view()->mainRegion(), MainRegionContent::emptyState);
    EXPECT_EQ(window->view()->mainRegionWidget(), empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->isComplete());
    // A page built in one go serves as the reference. It has no parent and so is its own window,
    // which is where tabOrder() starts its walk.
    ScanWelcomeView atOnce{ScanWelcomeActions{}};
    EXPECT_EQ(tabOrder(empty), tabOrder(&atOnce));
    // Two empty lists would also compare as equal; requiring at least four controls keeps the
    // comparison meaningful.
    EXPECT_GE(tabOrder(empty).size(), 4);
    settle();
    EXPECT_EQ(window->view()->mainRegionWidget(), empty);
    EXPECT_EQ(window->findChildren<ScanWelcomeView*>().size(), 2);
}

// The AI Sessions page is built hidden while the window is idle and kept
// once built: every switch shows the same page, which follows the model while
// hidden, runs its inventory only on screen, keeps the owner's search, and
// offers the keyboard the same controls in the same order.
TEST_F(MainWindowTest, TheAISessionsPageIsBuiltAheadAndKept) {
    const QString transcripts = QDir::homePath() + QStringLiteral("/.claude/projects/-work-kept");
    ASSERT_TRUE(writeFile(transcripts + QStringLiteral("/11111111-aaaa.jsonl"), 4096));
    // A failed ASSERT returns from the test at once, so the clean-up sits in a destructor that
    // runs on that path too. It removes the transcripts' folder and the appearance setting, which
    // would otherwise still be there for the tests that follow.
    struct Cleanup {
        QString path;
        ~Cleanup() {
            QDir(path).removeRecursively();
            diskcore::DefaultsStore::standard().remove(StorageAppearance::kSettingKey);
        }
    } cleanup{QDir::homePath() + QStringLiteral("/.claude")};
    QWidget* region = window->findChild<QWidget*>(QStringLiteral("main-region"));
    ASSERT_NE(region, nullptr);
    ASSERT_TRUE(waitFor([&] { return window->findChild<AISessionsView*>() != nullptr; }));
    // A QPointer turns null when its page is destroyed, so the later check that the page was kept
    // can fail properly instead of reading a dangling pointer.
    QPointer<AISessionsView> page = window->findChild<AISessionsView*>();
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->parentWidget(), region);
    EXPECT_EQ(page->size(), region->size());
    // A child widget that has never been laid out has Qt's default size of 100 by 30, so a list
    // wider than 500 shows that the layout has run on the hidden page.
    ASSERT_TRUE(waitFor([&] { return page->list() && page->list()->width() > 500; })) << "laid out ahead";
    EXPECT_FALSE(page->sessions().loading());
    EXPECT_EQ(page->sessions().report(), nullptr) << "no inventory while hidden";

    // The page's controls as Tab reaches them from the sidebar.
    const auto tabOrder = [&] {
        QStringList names;
        QWidget* widget = row(Workspace::aiSessions);
        // The walk normally ends when it comes back to the sidebar row. The bound stops it with a
        // failed comparison, not an endless loop, should the chain never lead back there.
        for (int i = 0; i < 100000 && widget; ++i) {
            widget = widget->nextInFocusChain();
            if (widget == row(Workspace::aiSessions)) {
                break;
            }
            // Hidden and disabled controls are left out because Tab does not stop at them.
            if (page->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus)) {
                names << widget->accessibleName();
            }
        }
        return names;
    };
    const auto open = [&](Workspace workspace) {
        QTest::mouseClick(row(workspace), Qt::LeftButton);
        settle();
    };
    open(Workspace::aiSessions);
    EXPECT_EQ(window->view()->mainRegionWidget(), page.data());
    ASSERT_TRUE(waitFor([&] { return page->sessions().report() && !page->sessions().loading(); }));
    ASSERT_EQ(page->visibleRows(), 1);
    // Both transcript names, this one and the one written later, begin with these digits. If the
    // search survives the switch, the count must therefore grow from one row to two.
    page->setFilter(QStringLiteral("11111111"));
    const QStringList firstOrder = tabOrder();
    EXPECT_TRUE(firstOrder.contains(QStringLiteral("Search AI sessions by project, provider, session ID or filename")));

    open(Workspace::snapshots);
    ASSERT_FALSE(page.isNull()) << "kept, not destroyed";
    EXPECT_FALSE(page->isVisible());
    // A new transcript and a new refresh ID arrive while the page is hidden. Neither may start an
    // inventory, so the list must still show its single old row until the page is opened again.
    ASSERT_TRUE(writeFile(transcripts + QStringLiteral("/11111111-bbbb.jsonl"), 8192));
    model->feature<AISessionsWorkspaceModel>().setRefreshID(QUuid::createUuid());
    model->feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::archive);
    settle();
    EXPECT_FALSE(page->sessions().loading()) << "no inventory while hidden";
    EXPECT_EQ(page->visibleRows(), 1);
    // The owner picks the other appearance in the settings meanwhile.
    const QColor before = page->palette().color(QPalette::Window);
    diskcore::DefaultsStore::standard().set(StorageAppearance::kSettingKey, "light");
    StorageTheme::apply(window.get());
    const QColor light = window->palette().color(QPalette::Window);
    // If the appearance had been light from the start, the later check that the page took it over
    // would prove nothing, so the test stops here in that case.
    ASSERT_NE(light, before);

    open(Workspace::aiSessions);
    EXPECT_EQ(window->view()->mainRegionWidget(), page.data());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(window->findChildren<AISessionsView*>().size(), 1);
    // The section was changed in the model while the page was hidden; the prominent button shows
    // that the page kept following it.
    EXPECT_TRUE(page->sectionButton(AISessionsSection::archive)->isProminent());
    // Opening the page runs the inventory that was held back, which is how the second transcript
    // comes into the list.
    ASSERT_TRUE(waitFor([&] { return page->sessions().report() && !page->sessions().loading(); }));
    EXPECT_EQ(page->filter(), QStringLiteral("11111111"));
    EXPECT_EQ(page->visibleRows(), 2);
    EXPECT_EQ(page->accessibleName(), QStringLiteral("AI Sessions"));
    EXPECT_EQ(page->palette().color(QPalette::Window), light);
    // The first tab order was taken in the sessions section, so the page goes back there before
    // the two are compared.
    model->feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::sessions);
    settle();
    EXPECT_EQ(tabOrder(), firstOrder);
}

// The Agent Access and Acknowledgments pages are built hidden
// while the window is idle, at the main region's size, and kept: every
// switch shows the same page, which takes the appearance chosen while it was
// hidden and offers the keyboard the same controls in the same order.
TEST_F(MainWindowTest, TheKeptWorkspacePagesAreBuiltAheadAndKept) {
    struct Cleanup {
        ~Cleanup() { diskcore::DefaultsStore::standard().remove(StorageAppearance::kSettingKey); }
    } cleanup;
    window->view()->setIntroductionSeen();
    QWidget* region = window->findChild<QWidget*>(QStringLiteral("main-region"));
    ASSERT_NE(region, nullptr);
    struct Case {
        Workspace workspace;
        QString objectName;
    };
    const Case cases[] = {
        {Workspace::agents, QStringLiteral("agent-access")},
        {Workspace::acknowledgments, QStringLiteral("acknowledgments")},
    };
    // Switches through the model and not by a click, because acknowledgments has no sidebar row to
    // click.
    const auto open = [&](Workspace workspace) {
        model->setWorkspace(workspace);
        settle();
    };
    // The page's controls as Tab reaches them.
    const auto tabOrder = [](QWidget* page) {
        QStringList names;
        // Starts at the page itself, so the result holds only its own controls in ring order,
        // whatever comes before the page in the window.
        QWidget* widget = page;
        for (int i = 0; i < 100000; ++i) {
            widget = widget->nextInFocusChain();
            if (widget == page) {
                break;
            }
            if (page->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus)) {
                names << widget->accessibleName();
            }
        }
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectName.toStdString());
        // The case before this one leaves the light appearance set. Without the reset, the colours
        // before and after the change would be equal and the assertion on them would stop the
        // second case.
        diskcore::DefaultsStore::standard().remove(StorageAppearance::kSettingKey);
        StorageTheme::apply(window.get());
        ASSERT_TRUE(waitFor([&] { return region->findChild<QWidget*>(c.objectName) != nullptr; })) << "built ahead";
        QPointer<QWidget> page = region->findChild<QWidget*>(c.objectName);
        EXPECT_FALSE(page->isVisible());
        EXPECT_EQ(page->parentWidget(), region);
        EXPECT_EQ(page->size(), region->size());
        auto* scroll = page->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The scroll area reaches the page's full width only when the page's layout has run, so
        // this tells a page that was laid out from one that was merely resized.
        EXPECT_TRUE(waitFor([&] { return scroll->width() == page->width(); })) << "laid out ahead";

        open(c.workspace);
        EXPECT_EQ(window->view()->mainRegionWidget(), page.data());
        EXPECT_TRUE(page->isVisible());
        const QString name = page->accessibleName();
        const QStringList firstOrder = tabOrder(page);

        open(Workspace::snapshots);
        ASSERT_FALSE(page.isNull()) << "kept, not destroyed";
        EXPECT_FALSE(page->isVisible());
        const QColor before = page->palette().color(QPalette::Window);
        diskcore::DefaultsStore::standard().set(StorageAppearance::kSettingKey, "light");
        StorageTheme::apply(window.get());
        const QColor light = window->palette().color(QPalette::Window);
        ASSERT_NE(light, before);

        open(c.workspace);
        EXPECT_EQ(window->view()->mainRegionWidget(), page.data());
        // Pages are looked up by object name under the main region, so a second copy built by the
        // switch would be counted here even if it were hidden.
        EXPECT_EQ(region->findChildren<QWidget*>(c.objectName).size(), 1);
        EXPECT_EQ(page->palette().color(QPalette::Window), light);
        EXPECT_EQ(page->accessibleName(), name);
        EXPECT_EQ(tabOrder(page), firstOrder);
        open(Workspace::snapshots);
    }
}

// The empty state (what a workspace that needs a scan shows without one) is
// built while idle, then reads ahead what its showing reads, so that it is
// laid out and painted in the form it shows; a switch shows that same page.
TEST_F(MainWindowTest, TheEmptyStateReadsAheadWhatItsShowingReads) {
    window->view()->setIntroductionSeen();
    QWidget* region = window->findChild<QWidget*>(QStringLiteral("main-region"));
    ASSERT_NE(region, nullptr);
    // The page must be hidden and complete, so a view still being built section by section is
    // passed over and the wait goes on until its last section is there.
    const auto hiddenWelcome = [&]() -> ScanWelcomeView* {
        for (ScanWelcomeView* page : region->findChildren<ScanWelcomeView*>()) {
            if (!page->isVisible() && page->isComplete()) {
                return page;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return hiddenWelcome() != nullptr; }));
    QPointer<ScanWelcomeView> page = hiddenWelcome();
    // Waited for separately, because the reading ahead comes after the page has been built. The
    // page must still be hidden once the capacity is known, or the reading could have been caused
    // by showing it.
    ASSERT_TRUE(waitFor([&] { return page->capacityLoaded(); })) << "read while hidden";
    EXPECT_FALSE(page->isVisible());
    EXPECT_NE(page->accessStatus(), diskcore::FullDiskAccessStatus::unknown) << "probed while hidden";

    model->setWorkspace(Workspace::findFiles);
    settle();
    EXPECT_EQ(window->view()->mainRegionWidget(), page.data());
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->capacityLoaded());
}

// The cleanup review opens as a sheet holding the Quick Cleanup page, whose
// "Done" closes it.
TEST_F(MainWindowTest, TheCleanupSheetShowsTheCleanupPageAndItsDoneClosesIt) {
    model->setShowCleanup(true);
    settle();
    // The cast gives null both when no sheet is open and when a sheet of another kind is, so the
    // one assertion covers both.
    auto* sheet = qobject_cast<CleanupSheet*>(window->view()->openSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(640, 490));
    ASSERT_NE(sheet->page(), nullptr);
    StorageButton* done = nullptr;
    for (auto* button : sheet->page()->findChildren<StorageButton*>()) {
        // isVisibleTo() asks whether the button would show whenever the sheet does, so a Done
        // button in a hidden part of the page is passed over.
        if (button->accessibleName() == QStringLiteral("Done") && button->isVisibleTo(sheet)) {
            done = button;
        }
    }
    ASSERT_NE(done, nullptr) << "the sheet's Done";
    done->click();
    waitFor([&] { return window->view()->openSheet() == nullptr; });
    // Closing has to reach the model as well: the flag that opened the sheet must be cleared along
    // with the sheet itself.
    EXPECT_FALSE(model->showCleanup());
    EXPECT_EQ(window->view()->openSheet(), nullptr);
}

TEST_F(MainWindowTest, MessageSheetOpensAndClosingClearsTheMessage) {
    model->setMessage(std::string("/tmp/x: The folder changed since the scan."));
    settle();
    auto* sheet = qobject_cast<StorageMessageSheet*>(window->view()->openSheet());
    ASSERT_NE(sheet, nullptr);
    // The message is given as a path, a colon and a reason. The sheet puts the reason on a line of
    // its own, which is why a line break is expected where the message had a space.
    EXPECT_TRUE(sheet->displayedText().endsWith(QStringLiteral("\nThe folder changed since the scan.")));
    EXPECT_EQ(sheet->height(), 230);
    const auto* heading = sheet->findChild<QLabel*>();
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("zizarer"));
    EXPECT_GE(heading->geometry().left(), 20) << "the heading keeps its margin";
    EXPECT_GE(heading->geometry().top(), 14);
    sheet->accept();
    settle();
    // Accepting the sheet clears the model's message. The about sheet is asked for only after
    // that, so that the open sheet can be no other.
    EXPECT_FALSE(model->message().has_value());
    model->setShowAbout(true);
    settle();
    auto* about = qobject_cast<AboutSheet*>(window->view()->openSheet());
    ASSERT_NE(about, nullptr);
    QStringList texts;
    for (const QLabel* label : about->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Free software under the MIT License"))) << texts.join('|').toStdString();
    about->accept();
    settle();
    EXPECT_FALSE(model->showAbout());
    EXPECT_EQ(AboutSheet::versionText(QString()), QStringLiteral("Version Development"));
}

// A damaged settings file found as the window opens is told in the message
// sheet, and the launch scan's start does not take the notice away.
TEST(SettingsNoticeTest, ADamagedSettingsFileIsToldInTheMessageSheet) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkpath(QStringLiteral("scanned/a"));
    const std::string settings = folder.path().toStdString() + "/defaults.json";
    {
        // The inner block closes the file, and so flushes it to disk, before the store below is
        // made on the same path.
        QFile file(QString::fromStdString(settings));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text breaks off inside the second key. The first pair is whole, so its name can be
        // given in the notice; the cut key does not appear there.
        file.write(R"({"automaticallySaveScans": false, "excludedFol)");
    }
    diskcore::DefaultsStore store(settings);
    ExplorerServices services = ExplorerServices::standard();
    // The services hold a plain pointer to a store of this test, so the store is declared before
    // the model and outlives it.
    services.defaults = &store;
    HeadlessPlatform platform;
    auto model = std::make_unique<ExplorerModel>(services, platform);
    auto window = std::make_unique<MainWindow>(*model);
    window->view()->setLaunchArguments({QStringLiteral("zizarer"), QStringLiteral("--scan"),
                                        folder.path() + QStringLiteral("/scanned")});
    window->show();
    window->view()->runLaunchActions();
    ASSERT_TRUE(waitFor([&] { return model->scan() != nullptr && !model->busy(); }));
    settle();
    auto* sheet = qobject_cast<StorageMessageSheet*>(window->view()->openSheet());
    ASSERT_NE(sheet, nullptr) << "no sheet told of the settings";
    // Only the beginning is compared, as the rest of the kept file's name is left open. The
    // setting named is the one whole pair of the damaged file, and the kept copy must lie in the
    // same folder as the original.
    EXPECT_TRUE(sheet->displayedText().startsWith(
        QStringLiteral(
            "Zizarer's settings could not be read, so these went back to their defaults: "
            "automaticallySaveScans. The damaged file was kept as ") +
        folder.path() + QStringLiteral("/defaults-unreadable-")))
        << sheet->displayedText().toStdString();
    sheet->accept();
    settle();
    EXPECT_FALSE(model->message());
    // The model is released explicitly, after its workers are done, while the store and the
    // platform it was given are still alive.
    window.reset();
    model->waitForWorkers();
    model.reset();
}

}  // namespace
}  // namespace zizarer
