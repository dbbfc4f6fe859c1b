// SPDX-License-Identifier: MIT
// The tray icon's menu: what the application is doing and what works
// without the main window (open, cancel the scan, the system widget,
// settings, update checks, launch at login, completion notices, quit).
#pragma once

#include <QMenu>
#include <functional>

#include "pages/common/CoalescedRebuild.h"

namespace zizarer {

class ExplorerModel;
class VantryAppUpdates;
class VantryLaunchAtLogin;

// Interface thread only. The entries follow the model, the coordinator and
// the login switch as they change.
class StorageMenu : public QMenu {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> openMain;
        std::function<void()> showSettings;
        std::function<void()> showSystemWidget;
        std::function<void()> quit;  // the one quit routine
    };

    StorageMenu(ExplorerModel& model, VantryAppUpdates& updates, VantryLaunchAtLogin& login,
                Actions actions, QWidget* parent = nullptr);

    // The entry titled `text` (for tests), or null.
    QAction* entry(const QString& text) const;
    // Reads the model, the coordinator and the switch again.
    void refresh();

private:
    ExplorerModel& m_model;
    VantryAppUpdates& m_updates;
    VantryLaunchAtLogin& m_login;
    QAction* m_status = nullptr;
    QAction* m_cancel = nullptr;
    QAction* m_check = nullptr;
    QAction* m_launch = nullptr;
    QAction* m_launchMessage = nullptr;
    QAction* m_notify = nullptr;
    QAction* m_notifyHint = nullptr;
    bool m_notifyUnavailable = false;
    // Every change of the model, read once it is complete (a later turn of
    // the event loop), however many assignments it took.
    CoalescedRebuild m_rebuild{[this] { refresh(); }};
};

}  // namespace zizarer
