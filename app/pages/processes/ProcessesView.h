// SPDX-License-Identifier: MIT
// The Processes page: title, system summary, view and filter controls, one
// of four presentations (list, memory map, CPU heat map, details), the
// status row and a footnote. It samples nothing itself: its probe registers
// the model's "processes" consumer while the page can be seen. Interface
// thread.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <set>
#include <string>

#include "diskcore/monitoring/RuntimeProcess.h"

class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;

class QStackedWidget;

namespace zizarer {

class CoalescedRebuild;
class ExplorerPlatform;
class ProcessDetailsView;
class ProcessListView;
class RuntimeCPUHeatmap;
class RuntimeMemoryMap;
class RuntimeModel;
class RuntimeSummary;
class RuntimeVisibilityProbe;
class StorageButton;
struct ProcessActions;

// The end or force quit waiting for the owner's confirmation.
struct RuntimePendingAction {
    diskcore::RuntimeProcess process;
    bool force = false;
};

class ProcessesView : public QWidget {
    Q_OBJECT

public:
    ProcessesView(RuntimeModel& model, ExplorerPlatform& platform, QWidget* parent = nullptr);
    ~ProcessesView() override;

    // Follows the model at once (tests and screenshots).
    void refreshNow();
    // Asks to end `process` (SIGKILL when `force`) behind the confirmation.
    void requestEnd(const diskcore::RuntimeProcess& process, bool force);

    // Parts, for tests and screenshots.
    QMessageBox* confirmation() const { return m_confirmation; }
    QMessageBox* errorAlert() const { return m_alert; }
    QString subtitle() const;
    QString statusText() const;
    QString groupingNote() const;
    StorageButton* pauseButton() const { return m_pause; }
    // The presentations, each built the first time it is shown or asked for
    // (a switch to the page builds only the one it shows).
    ProcessListView* list();
    ProcessDetailsView* details();
    RuntimeMemoryMap* memoryMap();
    RuntimeCPUHeatmap* heatmap();
    RuntimeSummary* summary() const { return m_summary; }
    RuntimeVisibilityProbe* probe() const { return m_probe; }
    // The widget shown in the content area.
    QWidget* content() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void markSelectedView();
    void showError();
    void layoutRows();
    ProcessActions actions();

    RuntimeModel& m_model;
    ExplorerPlatform& m_platform;
    std::optional<RuntimePendingAction> m_pending;
    std::set<std::string> m_expanded;
    int m_lastGrouping = -1;

    RuntimeVisibilityProbe* m_probe;
    QLabel* m_subtitle;
    RuntimeSummary* m_summary;
    QBoxLayout* m_viewRow;
    QBoxLayout* m_groupRow;
    QButtonGroup* m_presentations;
    QLineEdit* m_search;
    QComboBox* m_sort;
    StorageButton* m_pause;
    QComboBox* m_grouping;
    QComboBox* m_scale;
    QLabel* m_note;
    QStackedWidget* m_content;
    QWidget* m_loading;
    ProcessListView* m_list = nullptr;
    RuntimeMemoryMap* m_memoryMap = nullptr;
    RuntimeCPUHeatmap* m_heatmap = nullptr;
    ProcessDetailsView* m_details = nullptr;
    QLabel* m_status;
    QComboBox* m_interval;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
    CoalescedRebuild* m_rebuild;
};

}  // namespace zizarer
