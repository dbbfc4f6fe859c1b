// SPDX-License-Identifier: MIT
#include "shell/ZizarerApp.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/schedule/ExplorerScheduleHost.h"
#include "shell/DesktopIdleTime.h"
#include "pages/common/StorageTheme.h"
#include "shell/ExplorerView.h"
#include "shell/ShellSheets.h"
#include "shell/StorageStartupCheck.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerAppDelegate.h"
#include "quovaryui/support/QVFirstFrame.h"

namespace zizarer {

// --- MainWindow ---

MainWindow::MainWindow(ExplorerModel& model, QWidget* parent) : QMainWindow(parent), m_model(model) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("zizarer"));
    setMinimumSize(880, 600);
    resize(1320, 850);
    m_view = new ExplorerView(model, true, false, this);
    setCentralWidget(m_view);
    connect(m_view, &ExplorerView::settingsRequested, this, &MainWindow::settingsRequested);
    buildCommands();
    StorageTheme::apply(this);
    quovary::QVFirstFrame::watch(this);
    for (auto signal : {&ExplorerModel::busyChanged, &ExplorerModel::scanChanged}) {
        connect(&m_model, signal, this, &MainWindow::refreshCommands);
    }
    refreshCommands();
}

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
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(action, &QAction::triggered, this, handler);
        menu->addAction(action);
        addAction(action);
        return action;
    };
    ExplorerModel& m = m_model;

    QMenu* app = menuBar()->addMenu(QStringLiteral("&Zizarer"));
    add(app, QStringLiteral("About zizarer"), QKeySequence(), [&m] { m.setShowAbout(true); });
    add(app, QStringLiteral("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")), [this] { emit settingsRequested(); });
    app->addSeparator();
    add(app, QStringLiteral("Quit zizarer"), QKeySequence(QStringLiteral("Ctrl+Q")), [] { QApplication::quit(); });

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("Scan Folder…"), QKeySequence(QStringLiteral("Ctrl+O")),
        [&m] { m.chooseFolder(std::nullopt); });
    m_findFiles = add(file, QStringLiteral("Find Files"), QKeySequence(QStringLiteral("Ctrl+F")), [&m] {
        m.setShowWelcome(false);
        m.setWorkspace(Workspace::findFiles);
    });
    m_rescan = add(file, QStringLiteral("Rescan"), QKeySequence(QStringLiteral("Ctrl+R")), [&m] {
        if (m.scan()) {
            m.start(m.scan()->rootPath, std::nullopt, m.lastScanAllowedProtectedFolder(), true, false);
        }
    });
    m_cancel = add(file, QStringLiteral("Cancel Scan"), QKeySequence(QStringLiteral("Ctrl+.")), [&m] { m.cancel(); });
    add(file, QStringLiteral("System Widget"), QKeySequence(QStringLiteral("Shift+Ctrl+W")),
        [&m] { m.setMessage(std::string("The system widget is not available yet.")); });
    add(file, QStringLiteral("Processes"), QKeySequence(QStringLiteral("Ctrl+5")),
        [&m] { m.setWorkspace(Workspace::processes); });
    add(file, QStringLiteral("Drive Monitoring"), QKeySequence(QStringLiteral("Ctrl+6")),
        [&m] { m.setWorkspace(Workspace::driveMonitoring); });
    add(file, QStringLiteral("Developer Artifacts"), QKeySequence(QStringLiteral("Ctrl+4")),
        [&m] { m.openStorage(StorageSection::developer); });
    add(file, QStringLiteral("Easy Move History…"), QKeySequence(),
        [&m] { m.setMessage(std::string("Easy Move history is not available yet.")); });
    add(file, QStringLiteral("Agent Access"), QKeySequence(), [&m] { m.setWorkspace(Workspace::agents); });
}

void MainWindow::refreshCommands() {
    const bool loaded = m_model.scan() != nullptr;
    const bool busy = m_model.busy();
    m_findFiles->setEnabled(loaded && !busy);
    m_rescan->setEnabled(loaded && !busy);
    m_cancel->setEnabled(busy);
}

// --- ZizarerApp ---

namespace {

// The recurring-scan scheduler reads the desktop's idle time (installed
// before the model can create its scheduler).
bool installIdleReading() {
    ExplorerScheduleHost::setIdleFactory([] { return std::make_shared<DesktopIdleTime>(); });
    return true;
}

}  // namespace

ZizarerApp::ZizarerApp()
    : m_platform((installIdleReading(), std::make_unique<WidgetPlatform>())),
      m_model(std::make_unique<ExplorerModel>(
          [] {
              ExplorerServices services = ExplorerServices::standard();
              services.startupCheck = StorageStartupCheck::enabled();
              return services;
          }(),
          *m_platform)),
      m_window(std::make_unique<MainWindow>(*m_model)) {
    ZizarerAppDelegate::applyIcon();
    connect(m_window.get(), &MainWindow::settingsRequested, this, &ZizarerApp::showSettings);
    m_window->view()->setAppearanceHook([this] { windowAppeared(); });
    createTray();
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
        connect(m_model.get(), &ExplorerModel::workspaceChanged, this, write);
        write();
    }
}

ZizarerApp::~ZizarerApp() {
    // The window reads the model until it goes.
    m_window.reset();
    m_model.reset();
}

void ZizarerApp::createTray() {
    const bool trayAvailable = !StorageStartupCheck::enabled() && QSystemTrayIcon::isSystemTrayAvailable();
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);
    if (!trayAvailable) {
        return;
    }
    m_tray = new QSystemTrayIcon(this);
    if (const auto& brand = ZizarerAppDelegate::brandIcon()) {
        m_tray->setIcon(*brand);
    }
    m_tray->setToolTip(QStringLiteral("Zizarer"));
    auto* menu = new QMenu(m_window.get());
    menu->addAction(QStringLiteral("Open zizarer"), this, &ZizarerApp::showMainWindow);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit zizarer"), qApp, &QApplication::quit);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            showMainWindow();
        }
    });
    m_tray->show();
}

void ZizarerApp::showMainWindow() {
    m_window->show();
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        m_window->raise();
        m_window->activateWindow();
    }
}

void ZizarerApp::handleArguments(const QStringList& arguments) {
    m_window->view()->setLaunchArguments(arguments);
    if (m_window->isVisible()) {
        m_window->view()->runLaunchActions();
    }
    showMainWindow();
}

void ZizarerApp::windowAppeared() {
    if (StorageStartupCheck::enabled()) {
        StorageStartupCheck::windowAppeared(*m_model, QCoreApplication::arguments(), m_selfTestFinish);
    } else {
        m_model->scanSchedule().start();
    }
}

void ZizarerApp::showSettings() {
    if (m_settings) {
        m_settings->raise();
        m_settings->activateWindow();
        return;
    }
    auto* sheet = new PendingSheet(QStringLiteral("Settings"), QStringLiteral("gearshape"), QSize(560, 420), nullptr);
    sheet->setWindowModality(Qt::NonModal);
    m_settings = sheet;
    sheet->show();
}

}  // namespace zizarer
