// SPDX-License-Identifier: MIT
// The Dashboard's Trash panel: the size and count of the user's Trash on
// local volumes, its three largest items and whether the figure is partial.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "pages/common/CoalescedRebuild.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace zizarer {

class ExplorerPlatform;
class StorageButton;
class TrashInventoryModel;

// Keeps no state: it follows the inventory it is given (the page owns it).
// "refresh" measures again with `excludedFolders()`; "open trash in the
// file manager" calls `openTrash`, and when that answers false (nothing
// could open it) the panel shows where the Trash lies and what to install.
// Interface thread.
class DashboardTrashPanel : public QWidget {
    Q_OBJECT
public:
    DashboardTrashPanel(TrashInventoryModel& inventory,
                        std::function<std::vector<std::string>()> excludedFolders,
                        std::function<bool()> openTrash, ExplorerPlatform& platform,
                        QWidget* parent = nullptr);

    // Follows the inventory at once (tests and screenshots).
    void rebuildNow() { m_rebuild.now(); }

    StorageButton* refreshButton() const { return m_refresh; }
    StorageButton* openButton() const { return m_open; }
    QProgressBar* progress() const { return m_progress; }
    // The texts of the state part, top to bottom (tests).
    QStringList stateTexts() const;

private:
    void build();

    TrashInventoryModel& m_inventory;
    std::function<std::vector<std::string>()> m_excludedFolders;
    QVBoxLayout* m_state = nullptr;
    StorageButton* m_refresh = nullptr;
    StorageButton* m_open = nullptr;
    QProgressBar* m_progress = nullptr;
    CoalescedRebuild m_rebuild;
};

}  // namespace zizarer
