// SPDX-License-Identifier: MIT
#include "shell/ZizarerApp.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <algorithm>
#include <functional>

#include "model/AppUpdates.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/WorkspaceRegistry.h"
#include "model/easyMove/EasyMoveModel.h"
#include "model/processes/RuntimeModel.h"
#include "model/schedule/ExplorerScheduleHost.h"
#include "model/schedule/ScanScheduleModel.h"
#include "pages/common/SessionBus.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/UiText.h"
#include "pages/common/WindowPlacement.h"
#include "pages/settings/StorageSettingsView.h"
#include "quovaryui/support/QVFirstFrame.h"
#include "shell/DesktopIdleTime.h"
#include "shell/DesktopNotices.h"
#include "shell/ExplorerView.h"
#include "shell/IdleWork.h"
#include "shell/ShellSheets.h"
#include "shell/StorageMenu.h"
#include "shell/StorageStartupCheck.h"
#include "shell/VantryLaunchAtLogin.h"
#include "shell/VantryQuitReview.h"
#include "shell/VantryUpdateMenu.h"
#include "shell/WidgetPlatform.h"
#include "shell/WorkspaceOpening.h"
#include "shell/ZizarerAppDelegate.h"

namespace zizarer {

// --- MainWindow ---

MainWindow::MainWindow(ExplorerModel& model, QWidget* parent) : QMainWindow(parent), m_model(model) {
    quovary::QVFirstFrame::mark("window-construct");
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("zizarer"));
    setMinimumSize(880, 600);
    resize(1320, 850);
    m_view = new ExplorerView(model, true, false, this);
    setCentralWidget(m_view);
    connect(m_view, &ExplorerView::settingsRequested, this, &MainWindow::settingsRequested);
    // Must come before `refreshCommands`, which uses `m_rescan` and `m_cancel` without checking
    // them; both are created here.
    buildCommands();
    StorageTheme::apply(this);
    quovary::QVFirstFrame::watch(this);
    // Ahead of time while idle: the kit's fonts, then the pages kept.
    m_idle = new IdleWork(this, IdleWork::fontSteps());
    m_view->prepareAhead(*m_idle);
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::busyChanged, &ExplorerModel::scanChanged}) {
        connect(&m_model, signal, this, &MainWindow::refreshCommands);
    }
    // The signals only tell of later changes, so the commands' first state is set by hand.
    refreshCommands();
}

// Compares the whole text exactly, including a `&` marker or a trailing ellipsis, and searches all
// descendants of the window. The first match wins; null when there is none.
QAction* MainWindow::command(const QString& text) const {
    for (QAction* action : findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

void MainWindow::buildCommands() {
    auto add = [this](QMenu* menu, const QString& text, const QKeySequence& shortcut, auto&& handler) {
        auto* action = new QAction(text, this);
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            // An application-wide shortcut also works while another window of the program, such as
            // the settings, has the focus.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(action, &QAction::triggered, this, handler);
        menu->addAction(action);
        // The action is added to the window as well as to the menu, so its shortcut does not
        // depend on the menu alone.
        addAction(action);
        return action;
    };
    // The handlers outlive this function. Capturing `m` by reference is still valid, because `m`
    // is itself a reference and the capture refers to the model, which `~ZizarerApp` destroys
    // after the window.
    ExplorerModel& m = m_model;

    QMenu* app = menuBar()->addMenu(QStringLiteral("&Zizarer"));
    m_appMenu = app;
    m_about = add(app, QStringLiteral("About zizarer"), QKeySequence(), [&m] { m.setShowAbout(true); });
    add(app, QStringLiteral("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")), [this] { emit settingsRequested(); });
    app->addSeparator();
    add(app, QStringLiteral("Quit zizarer"), QKeySequence(QStringLiteral("Ctrl+Q")), [this] { emit quitRequested(); });

    // The File menu: the fixed commands and each workspace's command, by
    // position.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // Each entry holds a position and a function that adds the command later. Nothing reaches the
    // menu until the list is sorted, so a workspace command at position 20 lands between Scan
    // Folder at 10 and Rescan at 30.
    std::vector<std::pair<int, std::function<void()>>> entries;
    entries.emplace_back(10, [=, &m] {
        add(file, QStringLiteral("Scan Folder…"), QKeySequence(QStringLiteral("Ctrl+O")),
            [&m] { m.chooseFolder(std::nullopt); });
    });
    entries.emplace_back(30, [=, this, &m] {
        m_rescan = add(file, QStringLiteral("Rescan"), QKeySequence(QStringLiteral("Ctrl+R")), [&m] {
            if (m.scan()) {
                // Repeats the loaded scan's root with the permission for protected folders that
                // the last scan had, so the user does not choose the folder again.
                m.start(m.scan()->rootPath, std::nullopt, m.lastScanAllowedProtectedFolder(), true, false);
            }
        });
    });
    entries.emplace_back(40, [=, this, &m] {
        m_cancel =
            add(file, QStringLiteral("Cancel Scan"), QKeySequence(QStringLiteral("Ctrl+.")), [&m] { m.cancel(); });
    });
    entries.emplace_back(50, [=, &m] {
        add(file, QStringLiteral("System Widget"), QKeySequence(QStringLiteral("Shift+Ctrl+W")),
            [&m] { m.feature<RuntimeModel>().showWidget(); });
    });
    entries.emplace_back(90, [=, &m] {
        add(file, QStringLiteral("Easy Move History…"), QKeySequence(),
            [&m] { m.feature<EasyMoveModel>().showHistory(); });
    });
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().all()) {
        if (!descriptor->command) {
            continue;
        }
        const WorkspaceCommand& command = *descriptor->command;
        // The closures copy `command` rather than refer to it, because the handler inside runs
        // long after this loop.
        entries.emplace_back(command.position, [=, this, &m, workspace = descriptor->workspace] {
            QAction* action =
                add(file, qs(command.text), QKeySequence(qs(command.shortcut)), [&m, workspace, command] {
                    // The welcome page is dismissed before the workspace opens, and only for
                    // commands that ask for it.
                    if (command.leavesWelcome) {
                        m.setShowWelcome(false);
                    }
                    openWorkspace(m, workspace);
                });
            if (command.needsScan) {
                // Collected so that `refreshCommands` can enable and disable these together with
                // Rescan.
                m_scanCommands.push_back(action);
            }
        });
    }
    // Commands with equal positions keep the sequence in which they were added: the fixed ones
    // first, then the workspaces in registry order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : entries) {
        entry.second();
    }
}

// Needs the menu from `buildCommands`. The action after About is Settings, so the result reads
// About, the update items, a separator, Settings. If nothing followed About, `value` would give
// null and the items would be appended at the end.
void MainWindow::attachUpdates(AppUpdates& updates) {
    auto* items = new VantryUpdateMenu(updates, this);
    QAction* before = m_appMenu->actions().value(m_appMenu->actions().indexOf(m_about) + 1);
    m_appMenu->insertActions(before, items->actions());
    m_appMenu->insertSeparator(before);
    for (QAction* action : items->actions()) {
        addAction(action);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With a tray this only closes the window and the program goes on, as `createTray` turns off
    // quitting with the last window. The same plain close applies while no quit routine has been
    // set.
    if (m_trayAvailable || !m_quitRoutine) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Without a tray nothing could bring the window back: closing it quits,
    // after the quit review. The window stays unless the quit happens.
    event->setAccepted(m_quitRoutine());
}

// Runs when the busy state or the scan changes. Rescan and the commands that need a scan are
// enabled only with a scan loaded and no work going on; Cancel is enabled exactly while the model
// is busy.
void MainWindow::refreshCommands() {
    const bool loaded = m_model.scan() != nullptr;
    const bool busy = m_model.busy();
    for (QAction* action : m_scanCommands) {
        action->setEnabled(loaded && !busy);
    }
    m_rescan->setEnabled(loaded && !busy);
    m_cancel->setEnabled(busy);
}

// --- ZizarerApp ---

namespace {

// The recurring-scan scheduler reads the desktop's idle time (installed
// before the model can create its scheduler).
bool installIdleReading() {
    ExplorerScheduleHost::setIdleFactory([] { return std::make_shared<DesktopIdleTime>(); });
    RuntimeServices::installNotices([] { return std::make_shared<DesktopNotices>(); });
    return true;
}

}  // namespace

// The order of the members matters: the model is built on `*m_platform` and the window on
// `*m_model`. The comma expression runs `installIdleReading` before the platform is created, and
// so before the model.
ZizarerApp::ZizarerApp()
    : m_platform((installIdleReading(), std::make_unique<WidgetPlatform>())),
      m_model(std::make_unique<ExplorerModel>(
          [] {
              ExplorerServices services = ExplorerServices::standard();
              services.startupCheck = StorageStartupCheck::enabled();
              return services;
          }(),
          *m_platform)),
      m_delegate(std::make_unique<ZizarerAppDelegate>()),
      m_updates(std::make_unique<AppUpdates>()),
      m_login(std::make_unique<VantryLaunchAtLogin>(VantryLaunchAtLogin::Service::xdgAutostart())),
      m_window(std::make_unique<MainWindow>(*m_model)) {
    m_delegate->holdIconUntilPainted(m_window.get());
    connect(m_window.get(), &MainWindow::settingsRequested, this, &ZizarerApp::showSettings);
    connect(m_window.get(), &MainWindow::quitRequested, this, &ZizarerApp::requestQuit);
    m_window->attachUpdates(*m_updates);
    // `requestQuit` may end without quitting when the review is declined. `closeEvent` therefore
    // gets the answer from `hasQuit`, and a refused quit keeps the window open.
    m_window->setQuitRoutine([this] {
        requestQuit();
        return m_delegate->hasQuit();
    });
    // The quit review is armed from the start, whether or not the window's
    // content is ever shown (a minimised start).
    m_delegate->setActiveWork([this] { return m_model->activeWorkDescription(); });
    m_delegate->setQuitReview([this](const std::string& work) {
        return VantryQuitReview::shouldQuit(*m_platform, "Zizarer", work);
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, m_delegate.get(),
            &ZizarerAppDelegate::applicationStateChanged);
    // The session's end asks like every other quit.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // A quit that has already gone through has had its review, so the session's end does not
        // ask a second time.
        if (m_delegate->hasQuit()) {
            return;
        }
        const auto work = m_model->activeWorkDescription();
        // Without active work the session ends unasked. With work, it ends only if the session
        // manager allows interaction and the user agrees; if it allows none, the logout is
        // cancelled without a question.
        if (work && !(manager.allowsInteraction() && VantryQuitReview::shouldQuit(*m_platform, "Zizarer", work))) {
            manager.cancel();
            return;
        }
        m_delegate->endSession();
    });
    m_window->view()->setAppearanceHook([this] { windowAppeared(); });
    // Must come before `m_tray` is tested below, since this is where it is set.
    createTray();
    // A minimised start needs the tray to bring the window back: without
    // one the setting is ignored.
    std::function<void()> hideMain;
    if (m_tray) {
        // Stays an empty function without a tray, and that is how `launch` learns that the window
        // cannot be hidden at the start.
        hideMain = [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QStringLiteral("main") ||
                    window->windowTitle() == QStringLiteral("zizarer")) {
                    window->hide();
                }
            }
        };
    }
    m_delegate->launch(*m_model->services().defaults, StorageStartupCheck::enabled(), std::move(hideMain));
    // For the window tests: the shown workspace, written whenever it changes.
    const QString stateFile = qEnvironmentVariable("ZIZARER_TEST_STATE_FILE");
    if (!stateFile.isEmpty()) {
        auto write = [this, stateFile] {
            QFile file(stateFile);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                const std::string_view raw = rawValue(m_model->workspace());
                file.write(raw.data(), static_cast<qint64>(raw.size()));
            }
        };
        // The signal reports only changes, so the direct call below records the workspace shown at
        // the start.
        connect(m_model.get(), &ExplorerModel::workspaceChanged, this, write);
        write();
        // Beside it, the loaded scan's folder, once the scan that loaded it
        // and its automatic save have ended (a rescan can start again).
        auto writeScan = [this, stateFile] {
            QFile file(stateFile + QStringLiteral(".scan"));
            // The model's state is tested before the file is opened, because opening truncates it.
            // While a scan or its save is running, the file keeps the folder of the last finished
            // one.
            if (m_model->scan() && !m_model->busy() && !m_model->snapshotBusy() &&
                file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(QByteArray::fromStdString(m_model->scan()->rootPath));
            }
        };
        for (auto signal :
             {&ExplorerModel::busyChanged, &ExplorerModel::snapshotBusyChanged, &ExplorerModel::scanChanged}) {
            // Queued: the end of a scan clears `busy` before it starts the
            // automatic save.
            connect(m_model.get(), signal, this, writeScan, Qt::QueuedConnection);
        }
    }
}

ZizarerApp::~ZizarerApp() {
    // The windows read the model until they go.
    delete m_settings.data();
    m_window.reset();
    m_model.reset();
}

void ZizarerApp::createTray() {
    // Qt asks the session bus whether a tray is there: without the bus's
    // thread that question would never be answered.
    const bool trayAvailable =
        !StorageStartupCheck::enabled() && !SessionBus::refused() && QSystemTrayIcon::isSystemTrayAvailable();
    // Quitting always goes through the quit routine, never through Qt's
    // last-window rule.
    QApplication::setQuitOnLastWindowClosed(false);
    m_window->setTrayAvailable(trayAvailable);
    if (!trayAvailable) {
        return;
    }
    m_tray = new QSystemTrayIcon(this);
    if (const auto& brand = ZizarerAppDelegate::brandIcon()) {
        m_tray->setIcon(*brand);
    }
    m_tray->setToolTip(QStringLiteral("Zizarer"));
    // The callbacks are given in a fixed order: main window, settings, system widget, quit. The
    // window is the menu's parent because `setContextMenu` does not take ownership of it.
    m_trayMenu = new StorageMenu(*m_model, *m_updates, *m_login,
                                 {[this] { showMainWindow(); }, [this] { showSettings(); },
                                  [this] { showSystemWidget(); }, [this] { requestQuit(); }},
                                 m_window.get());
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // `Trigger` is a plain click. Other reasons, such as the request for the context menu, are
        // left to the tray icon.
        if (reason == QSystemTrayIcon::Trigger) {
            showMainWindow();
        }
    });
    m_tray->show();
}

void ZizarerApp::showMainWindow() {
    quovary::QVFirstFrame::markShow();
    m_window->show();
    // Clears only the minimised bit, so a window that was maximised before it was minimised comes
    // back maximised.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        m_window->raise();
        m_window->activateWindow();
    }
}

void ZizarerApp::handleArguments(const QStringList& arguments) {
    // The view gets the arguments before the window is shown.
    m_window->view()->handOver(arguments);
    showMainWindow();
}

// Called by the view's appearance hook. In a startup check the control passes to the check, and
// neither the scan schedule nor the update service is started.
void ZizarerApp::windowAppeared() {
    if (StorageStartupCheck::enabled()) {
        StorageStartupCheck::windowAppeared(*m_model, QCoreApplication::arguments(), m_selfTestFinish);
        return;
    }
    m_model->feature<ScanScheduleModel>().start();
    m_updates->start(*m_model);
}

// Keeps at most one settings window. It deletes itself on closing, which empties `m_settings`, so
// the next call builds a new one; while it is open, the same window is shown and brought to the
// front again. The tab and the place live in this object and so survive the closing.
QWidget* ZizarerApp::showSettings() {
    if (!m_settings) {
        auto* settings = new StorageSettingsView(*m_model, *m_updates, nullptr);
        settings->setAttribute(Qt::WA_DeleteOnClose);
        settings->setWindowFlag(Qt::Window);
        // The first opening shows Excluded Folders; later ones, for the rest
        // of the run, the tab the owner last chose.
        if (m_settingsTab) {
            settings->tabs()->setCurrentIndex(*m_settingsTab);
        }
        // Connected after the tab has been restored, so that restoring it does not pass through
        // this handler.
        connect(settings->tabs(), &QTabWidget::currentChanged, this, [this](int tab) { m_settingsTab = tab; });
        // It opens centred on the main window, inside that window's screen,
        // or where the owner left it while that place is on a screen.
        settings->installEventFilter(this);
        placeWindow(settings, m_window.get(), m_settingsPlace);
        // Assigned only after the window has been placed: until then `eventFilter` does not
        // recognise it and records no position.
        m_settings = settings;
    }
    m_settings->show();
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        m_settings->raise();
        m_settings->activateWindow();
    }
    return m_settings;
}

// Notes the window's place as it closes or hides, while its geometry can still be read, for
// `placeWindow` to use at the next opening. The event itself is passed on and not consumed.
bool ZizarerApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_settings && (event->type() == QEvent::Close || event->type() == QEvent::Hide)) {
        m_settingsPlace = m_settings->frameGeometry().topLeft();
    }
    return QObject::eventFilter(watched, event);
}

void ZizarerApp::requestQuit() { m_delegate->requestQuit(); }

void ZizarerApp::endSession() { m_delegate->endSession(); }

void ZizarerApp::showSystemWidget() { m_model->feature<RuntimeModel>().showWidget(); }

}  // namespace zizarer
