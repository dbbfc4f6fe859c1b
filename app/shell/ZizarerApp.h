// SPDX-License-Identifier: MIT
// The application object: the explorer model, the main window with its
// commands, and the tray icon where the desktop has a tray.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QSystemTrayIcon;

namespace zizarer {

class ExplorerModel;
class ExplorerView;
class WidgetPlatform;

// The main window: title "zizarer", object name "main". Closing it hides it
// while a tray icon can bring it back; otherwise the application quits.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(ExplorerModel& model, QWidget* parent = nullptr);
    ExplorerView* view() const { return m_view; }

    // The command named `text` (for tests), or null.
    QAction* command(const QString& text) const;

signals:
    void settingsRequested();

private:
    void buildCommands();
    void refreshCommands();

    ExplorerModel& m_model;
    ExplorerView* m_view = nullptr;
    QAction* m_findFiles = nullptr;
    QAction* m_rescan = nullptr;
    QAction* m_cancel = nullptr;
};

// Everything that lives for the whole process. Interface thread.
class ZizarerApp : public QObject {
    Q_OBJECT

public:
    ZizarerApp();
    ~ZizarerApp() override;

    ExplorerModel& model() { return *m_model; }
    MainWindow& window() { return *m_window; }

    // Shows the main window (or brings it back) and raises it.
    void showMainWindow();
    // Applies another launch's arguments: the launch options run again and
    // the window comes to the front.
    void handleArguments(const QStringList& arguments);

    // "--check-app-startup": the main window's appearance starts the check,
    // which ends the application with its status.
    void setSelfTestFinish(std::function<void(int)> finish) { m_selfTestFinish = std::move(finish); }

private:
    void windowAppeared();
    void showSettings();
    void createTray();

    std::unique_ptr<WidgetPlatform> m_platform;
    std::unique_ptr<ExplorerModel> m_model;
    std::unique_ptr<MainWindow> m_window;
    QPointer<QWidget> m_settings;
    QSystemTrayIcon* m_tray = nullptr;
    std::function<void(int)> m_selfTestFinish;
};

}  // namespace zizarer
