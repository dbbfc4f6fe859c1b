// SPDX-License-Identifier: MIT
// The Explore section of the storage workspace: the focused folder, its
// place, navigation, the filter, the map mode and measure, on-disk or
// logical sizes, the free space, and the folder's items or the storage map.
#pragma once

#include <QWidget>
#include <functional>

#include "model/Workspace.h"
#include "pages/common/CoalescedRebuild.h"
#include "pages/common/SteppedPage.h"
#include "pages/registry/InspectorBinding.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace zizarer {

class ExplorerModel;
class FolderListModel;
class StorageButton;
class StorageEmptyView;

// Reads and writes the explorer model only; keeps no navigation state of its
// own. Interface thread. Built ahead in steps (see SteppedPage): the header
// and controls, the summary, the list, the map, then it follows the model.
class StorageExplorePanel : public SteppedPage {
    Q_OBJECT

public:
    // Width and height below which the panel stacks its rows.
    static constexpr int kCompactWidth = 760;
    static constexpr int kCompactHeight = 650;
    // The filter is written to the model this long after the last keystroke.
    static constexpr int kFilterDelayMs = 150;

    StorageExplorePanel(ExplorerModel& model, InspectorBinding inspector, QWidget* parent = nullptr);

    static bool compactFor(const QSize& size) {
        return size.width() < kCompactWidth || size.height() < kCompactHeight;
    }
    // Return on the list: enters a folder, opens a file with its default
    // application (refusing programs), or does nothing; true when handled.
    // The list and the map share these keys (ExplorerInput), and Backspace
    // or Alt+Up anywhere in the panel goes to the parent folder.
    bool openKeyboardSelection();
    // Delete on the list: stages the selected item; true when handled.
    bool stageKeyboardSelection();

    QListView* folderList() const { return m_list; }
    QLineEdit* filterField() const { return m_filter; }

    // What the content area shows.
    enum class Content { empty, folderList, map };
    Content content() const { return m_content; }

    // Runs a refresh that was asked for and has not run yet, at once. Its
    // page calls it before it shows: a part shown or hidden inside a shown
    // page costs a round trip to the X server (Qt asks where the pointer
    // is), one shown or hidden while the page is hidden costs none.
    void refreshPending();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildControls();
    void buildSummary(QWidget* body, QVBoxLayout* column);
    void buildList(QWidget* body);
    void buildMap(QVBoxLayout* column);
    // Follows the model and the keyboard, and shows the model's state: the
    // last build step.
    void follow();
    void refresh();
    void applyCompact(bool compact);
    void rescan();
    void showModeMenu();
    void showSizeExplanation();
    void selectFromList();

    ExplorerModel& m_model;
    InspectorBinding m_inspector;
    bool m_compact = false;
    bool m_built = false;
    Content m_content = Content::empty;

    QBoxLayout* m_headerRow = nullptr;
    QBoxLayout* m_controlRow = nullptr;
    QBoxLayout* m_summaryRow = nullptr;
    QWidget* m_headerSpacer = nullptr;
    QWidget* m_controlSpacer = nullptr;
    StorageButton* m_parent = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_location = nullptr;
    StorageButton* m_rescan = nullptr;
    StorageButton* m_inspectorButton = nullptr;
    QLineEdit* m_filter = nullptr;
    QTimer* m_filterDelay = nullptr;
    StorageButton* m_modeButton = nullptr;
    QWidget* m_measureGroup = nullptr;
    StorageButton* m_bytes = nullptr;
    StorageButton* m_files = nullptr;
    StorageButton* m_onDisk = nullptr;
    StorageButton* m_logical = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_summaryText = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_diskNote = nullptr;
    QVBoxLayout* m_signingSlot = nullptr;
    int64_t m_signingFocus = -1;
    QStackedWidget* m_stack = nullptr;
    StorageEmptyView* m_empty = nullptr;
    QListView* m_list = nullptr;
    FolderListModel* m_rows = nullptr;
    QWidget* m_map = nullptr;
    CoalescedRebuild m_rebuild;
};

}  // namespace zizarer
