// SPDX-License-Identifier: MIT
// The application object: the explorer model, the main window with its
// commands, and the tray icon where the desktop has a tray.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QSystemTrayIcon;

namespace zizarer {

class AppUpdates;
class ExplorerModel;
class ExplorerView;
class IdleWork;
class StorageMenu;
class VantryLaunchAtLogin;
class WidgetPlatform;
class ZizarerAppDelegate;

// The main window: title "zizarer", object name "main". Closing it hides it
// while a tray icon can bring it back; otherwise the application quits.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(ExplorerModel& model, QWidget* parent = nullptr);
    ExplorerView* view() const { return m_view; }

    // The command named `text` (for tests), or null.
    QAction* command(const QString& text) const;

    // Where closing the window goes when no tray can bring it back (the one
    // quit routine, answering whether the application is quitting: then the
    // window closes, else it stays); none closes the window.
    void setQuitRoutine(std::function<bool()> quit) { m_quitRoutine = std::move(quit); }
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    // The update items follow `updates` (after "About zizarer").
    void attachUpdates(AppUpdates& updates);

signals:
    void settingsRequested();
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCommands();
    void refreshCommands();

    ExplorerModel& m_model;
    ExplorerView* m_view = nullptr;
    IdleWork* m_idle = nullptr;
    // The workspace commands enabled only with a scan (Find Files).
    std::vector<QAction*> m_scanCommands;
    QAction* m_rescan = nullptr;
    QAction* m_cancel = nullptr;
    QMenu* m_appMenu = nullptr;
    QAction* m_about = nullptr;
    std::function<bool()> m_quitRoutine;
    bool m_trayAvailable = false;
};

// Everything that lives for the whole process. Interface thread.
class ZizarerApp : public QObject {
    Q_OBJECT

public:
    ZizarerApp();
    ~ZizarerApp() override;

    ExplorerModel& model() { return *m_model; }
    MainWindow& window() { return *m_window; }
    ZizarerAppDelegate& delegate() { return *m_delegate; }
    AppUpdates& updates() { return *m_updates; }
    VantryLaunchAtLogin& login() { return *m_login; }
    // The settings window (created on first use), shown and raised: centred
    // on the main window inside its screen, or where the owner left it this
    // run while that place is still on a screen. Escape closes it.
    QWidget* showSettings();
    // Every way of quitting ends here.
    void requestQuit();
    // The session's end or a termination signal: quits without the review.
    void endSession();

    // Shows the main window (or brings it back) and raises it.
    void showMainWindow();
    // Applies another launch's arguments as a new request (its scan starts
    // even over a loaded scan, or the model says why it cannot) and brings
    // the window to the front.
    void handleArguments(const QStringList& arguments);

    // "--check-app-startup": the main window's appearance starts the check,
    // which ends the application with its status.
    void setSelfTestFinish(std::function<void(int)> finish) { m_selfTestFinish = std::move(finish); }

protected:
    // Keeps where the settings window was when it closes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowAppeared();
    void createTray();
    void showSystemWidget();

    std::unique_ptr<WidgetPlatform> m_platform;
    std::unique_ptr<ExplorerModel> m_model;
    std::unique_ptr<ZizarerAppDelegate> m_delegate;
    std::unique_ptr<AppUpdates> m_updates;
    std::unique_ptr<VantryLaunchAtLogin> m_login;
    std::unique_ptr<MainWindow> m_window;
    QPointer<QWidget> m_settings;
    std::optional<int> m_settingsTab;  // the settings window's last tab, this run
    std::optional<QPoint> m_settingsPlace;  // where the owner left it, this run
    QSystemTrayIcon* m_tray = nullptr;
    StorageMenu* m_trayMenu = nullptr;
    std::function<void(int)> m_selfTestFinish;
};

}  // namespace zizarer
