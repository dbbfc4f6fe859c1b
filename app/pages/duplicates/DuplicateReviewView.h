// SPDX-License-Identifier: MIT
// The Duplicates page: the content check with its settings and log, the
// groups of identical files, bulk keep-newest/keep-oldest actions and the
// group inspector.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/scan/ScanResult.h"
#include "pages/duplicates/DuplicateGroupInspector.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QScrollArea;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace zizarer {

class DuplicateReviewModel;
class StorageButton;
class DuplicateGroupListModel;

// What the page calls; it never stages, moves or searches by itself.
struct DuplicateReviewActions {
    std::function<void()> onFind;
    std::function<void()> onCancel;
    DuplicateIDsAction onStage;
    DuplicateIDsAction onMove;  // empty: no move offered
};

// A pure view of the model's duplicate state for one loaded scan (the page
// is built again for every scan). It owns only the picked group's id; its
// four settings are the model's. Interface thread.
class DuplicateReviewView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWideGroupArea = 760;

    DuplicateReviewView(DuplicateReviewModel& model, DuplicateReviewActions actions, QWidget* parent = nullptr);
    ~DuplicateReviewView() override;

    // The states of the area below the controls.
    enum class State { checking, failed, unchecked, none, results };
    State state() const;

    // The group shown in the inspector: the picked one while it is listed,
    // else the first.
    std::optional<diskcore::DuplicateGroup> selectedGroup() const;
    void selectGroup(const std::string& id);
    // The title of a group: the name of its lowest member, or "Unavailable
    // group".
    static QString groupName(const diskcore::DuplicateGroup& group, const diskcore::ScanResult& scan);
    // The note on files a search left out because they changed since the
    // scan: "N files changed since the scan; rescan to include them", the
    // singular for one.
    static QString changedFilesNote(int64_t count);

    StorageButton* primaryButton() const { return m_primary; }
    QComboBox* depthChoice() const { return m_depth; }
    QComboBox* readersChoice() const { return m_readers; }
    QCheckBox* cacheSwitch() const { return m_cache; }
    QCheckBox* logSwitch() const { return m_verbose; }
    QWidget* logSection() const { return m_logSection; }
    QPlainTextEdit* logText() const { return m_logText; }
    QLabel* limitedNotice() const { return m_limited; }
    QLabel* incompleteNotice() const { return m_incomplete; }
    QLabel* changedNotice() const { return m_changed; }
    QLabel* bulkCount() const { return m_bulkCount; }
    QLabel* listHeader() const { return m_listHeader; }
    QListView* groupList() const { return m_list; }
    DuplicateGroupInspector* inspector() const { return m_inspector; }
    StorageButton* stageNewestButton() const { return m_stageNewest; }
    StorageButton* stageOldestButton() const { return m_stageOldest; }
    StorageButton* moveMenuButton() const { return m_moveMenu; }
    QLabel* panelTitle() const { return m_panelTitle; }
    QLabel* panelDetail() const { return m_panelDetail; }
    // True while the list stands beside the inspector.
    bool groupAreaIsWide() const;
    // The bulk actions: removals of every group, newest or oldest kept.
    void stageExtras(bool keepNewest);
    void moveExtras(bool keepNewest);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshGroups();
    void rebuildInspector();
    void layoutGroupArea();
    void readSettings();

    DuplicateReviewModel& m_model;
    DuplicateReviewActions m_actions;
    std::optional<std::string> m_selectedGroupID;
    std::string m_inspectedID;
    int m_shownCoverage = 100;

    StorageButton* m_primary = nullptr;
    QComboBox* m_depth = nullptr;
    QComboBox* m_readers = nullptr;
    QCheckBox* m_cache = nullptr;
    QCheckBox* m_verbose = nullptr;
    QWidget* m_controls = nullptr;
    QWidget* m_logSection = nullptr;
    QToolButton* m_logToggle = nullptr;
    QPlainTextEdit* m_logText = nullptr;
    QLabel* m_limited = nullptr;
    QLabel* m_incomplete = nullptr;
    QLabel* m_changed = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_panelSymbol = nullptr;
    QLabel* m_panelTitle = nullptr;
    QLabel* m_panelDetail = nullptr;
    StorageButton* m_retry = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_results = nullptr;
    QLabel* m_bulkCount = nullptr;
    StorageButton* m_stageNewest = nullptr;
    StorageButton* m_stageOldest = nullptr;
    StorageButton* m_moveMenu = nullptr;
    QScrollArea* m_groupScroll = nullptr;
    QWidget* m_groupArea = nullptr;
    QBoxLayout* m_groupLayout = nullptr;
    QWidget* m_listColumn = nullptr;
    QLabel* m_listHeader = nullptr;
    QListView* m_list = nullptr;
    DuplicateGroupListModel* m_listModel = nullptr;
    DuplicateGroupInspector* m_inspector = nullptr;
};

}  // namespace zizarer
