// SPDX-License-Identifier: MIT
// The Dashboard page: how full the start-up storage is, the latest scan and
// its cleanup candidates, the readiness score with live I/O rates, the
// Trash, and collapsible system details (volumes, drives, pressure).
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "diskcore/history/Uuid.h"
#include "diskcore/monitoring/NVMeHealthInfo.h"
#include "diskcore/monitoring/SystemStorageReport.h"
#include "model/dashboard/DashboardTexts.h"
#include "model/dashboard/TrashInventoryModel.h"
#include "pages/common/BuiltFrom.h"
#include "pages/common/CoalescedRebuild.h"

class QBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace zizarer {

class DashboardModel;
class DashboardSamplingProbe;
class DashboardTrashPanel;
class FeatureHost;
class StorageButton;
class StorageDashboardMetricsView;

// Collects a report the first time it is shown without one, measures the
// Trash each time it is shown, on activation and when the excluded folders
// change, and cancels that when hidden; its probe keeps the I/O sampling
// running while it can be seen. A rebuild fills again only the sections
// whose inputs changed (an I/O sample refills the rates, not the page), and
// the collapsed system details are filled when first opened. Reads the
// models, starts their work; never touches the disk. Interface thread.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    // Narrower than this, the two rows stack.
    static constexpr int kWideWidth = 760;

    DashboardView(FeatureHost& model, DashboardModel& dashboard,
                  TrashInventoryModel::Measure measure = TrashInventoryModel::standardMeasure(),
                  QWidget* parent = nullptr);
    ~DashboardView() override;

    // Follows the models at once (tests and screenshots).
    void rebuildNow();

    TrashInventoryModel& trashInventory() { return m_trash; }
    DashboardSamplingProbe* probe() const { return m_probe; }
    StorageButton* refreshButton() const { return m_refresh; }
    bool isWide() const { return m_wide; }
    bool showingSystemDetails() const { return m_showingDetails; }
    void setShowingSystemDetails(bool showing);
    QWidget* cleanupPanel() const { return m_cleanup; }
    QWidget* capacityPanel() const { return m_capacity; }
    StorageDashboardMetricsView* metrics() const { return m_metrics; }
    DashboardTrashPanel* trashPanel() const { return m_trashPanel; }
    QWidget* systemDetails() const { return m_details; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void buildHeader(QVBoxLayout* column, QWidget* page);
    void applyWidth(int width);
    void measureTrash();
    void fillCapacity();
    void fillCleanup();
    void fillLatestScan();
    void fillSignals();
    void fillDetails(const std::vector<DashboardTexts::PressureLine>& pressure);
    QWidget* volumesSection();
    QWidget* healthSection();
    QWidget* pressureSection(const std::vector<DashboardTexts::PressureLine>& lines);
    QWidget* containersSection();

    bool m_askedHistory = false;  // the saved scans listed once for the latest-scan panel
    FeatureHost& m_model;
    DashboardModel& m_dashboard;
    TrashInventoryModel m_trash;
    DashboardSamplingProbe* m_probe = nullptr;
    StorageButton* m_refresh = nullptr;
    QLabel* m_checked = nullptr;
    QProgressBar* m_busy = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_content = nullptr;
    QBoxLayout* m_firstRow = nullptr;
    QBoxLayout* m_secondRow = nullptr;
    QWidget* m_capacity = nullptr;
    QWidget* m_cleanup = nullptr;
    // The Trash's size in the cleanup panel: a new figure changes its text
    // alone, not the panel.
    QLabel* m_cleanupTrashSize = nullptr;
    QWidget* m_latest = nullptr;
    QWidget* m_signals = nullptr;
    StorageDashboardMetricsView* m_metrics = nullptr;
    DashboardTrashPanel* m_trashPanel = nullptr;
    QWidget* m_details = nullptr;
    QToolButton* m_detailsToggle = nullptr;
    QWidget* m_detailsBody = nullptr;
    bool m_wide = true;
    bool m_showingDetails = false;
    // What each section was last filled from (the scan by its generation).
    using Report = std::shared_ptr<const diskcore::SystemStorageReport>;
    BuiltFrom<std::tuple<Report, uint64_t>> m_capacityFrom;
    BuiltFrom<std::tuple<uint64_t, bool, bool, std::vector<int64_t>, int64_t, size_t>> m_cleanupFrom;
    BuiltFrom<std::tuple<uint64_t, std::optional<diskcore::Uuid>>> m_latestFrom;  // the scan, the newest saved one
    BuiltFrom<std::tuple<Report, uint64_t>> m_signalsFrom;
    BuiltFrom<std::tuple<Report, std::vector<diskcore::NVMeHealthInfo>, std::vector<DashboardTexts::PressureLine>>>
        m_detailsFrom;
    CoalescedRebuild m_rebuild;
};

}  // namespace zizarer
