// SPDX-License-Identifier: MIT
// The Archive section of the AI Sessions page: the export plan and the
// summary of what it selects, the status region, the finished export's
// receipt and the review of its originals for cleanup.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "diskcore/aisessions/AISessionInventory.h"
#include "diskcore/foundation/Date.h"
#include "pages/aiSessions/ConversationArchiveEstimate.h"
#include "pages/common/SteppedPage.h"

class QBoxLayout;
class QCheckBox;
class QDateEdit;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStandardItemModel;
class QTimer;
class QVBoxLayout;

namespace zizarer {

class ConversationArchiveModel;
class StorageButton;

// Keeps no state of its own: every change the model publishes, and every
// new inventory, redraws it from the model and the report. The plan's
// estimate is derived once for each report, assistant and cutoff and kept
// until one of them changes. Every action goes to the model. Built ahead in
// steps (see SteppedPage): the frame, then the plan, the summary, and the
// status and receipt; an inventory or clock given before the last step is
// shown by it. Interface thread.
class ConversationArchiveView : public SteppedPage {
    Q_OBJECT
public:
    // Below this width the summary stands under the plan.
    static constexpr int kSideBySideWidth = 930;
    // The steps after the constructor's frame.
    static constexpr int kBuildSteps = 3;

    explicit ConversationArchiveView(ConversationArchiveModel& model, QWidget* parent = nullptr);

    // The AI sessions model's last report, shared; null while the first one
    // runs.
    void setInventory(ConversationArchiveEstimate::Report report);
    // A report the page keeps for itself (tests, tools).
    void setInventory(diskcore::AISessionInventoryReport report);
    // The clock of the presets, the date field's last day and the running
    // row (the system clock unless a test or a screenshot sets one).
    void setClock(std::function<diskcore::Date()> now);

    std::optional<ConversationArchiveEstimate> estimate() const;
    std::string selectionSentence() const;
    bool exportEnabled() const;
    // Whether the plan and the summary stand side by side now.
    bool isSideBySide() const;

    // `now` moved back by `days` calendar days in local time, the time of
    // day kept; `now` when the calendar cannot give that day.
    static diskcore::Date presetDate(diskcore::Date now, int days);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildPlanColumn();
    QWidget* buildSummaryColumn();
    QWidget* buildStatusRegion();
    QWidget* buildReceiptCard();
    QWidget* buildReview();
    void placeColumns();
    void refresh();
    const std::optional<ConversationArchiveEstimate>& currentEstimate();
    void refreshPlan(const std::optional<ConversationArchiveEstimate>& shown);
    void refreshSummary(const std::optional<ConversationArchiveEstimate>& shown);
    void refreshStatus();
    void refreshReceipt();
    void refreshElapsed();
    void followClock();

    // What an estimate was made from: the report, the assistant, the
    // cutoff. The estimate holds its report, so the address stays that
    // report's while the key is kept.
    struct EstimateKey {
        const diskcore::AISessionInventoryReport* report = nullptr;
        ConversationArchiveModel::Provider provider{};
        diskcore::Date before;
        friend bool operator==(const EstimateKey&, const EstimateKey&) = default;
    };
    EstimateKey estimateKey() const;

    ConversationArchiveModel& m_model;
    ConversationArchiveEstimate::Report m_report;
    std::optional<ConversationArchiveEstimate> m_estimate;
    std::optional<EstimateKey> m_estimateKey;  // of m_estimate
    std::function<diskcore::Date()> m_now;

    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_columns = nullptr;
    QWidget* m_planColumn = nullptr;
    QWidget* m_summaryColumn = nullptr;

    // Plan.
    StorageButton* m_providers[3] = {};
    QWidget* m_agentRow = nullptr;
    QWidget* m_ageControls = nullptr;
    StorageButton* m_presets[3] = {};
    QDateEdit* m_before = nullptr;
    QLabel* m_selectionDetail = nullptr;
    StorageButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;

    // Summary.
    QWidget* m_estimateBox = nullptr;
    QWidget* m_loadingRow = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_countNoun = nullptr;
    QLabel* m_modifiedBefore = nullptr;
    QLabel* m_onDisk = nullptr;
    QLabel* m_logical = nullptr;
    QLabel* m_providerFigures[2] = {};
    QWidget* m_shareBars[2] = {};

    // Status.
    QWidget* m_helperMissing = nullptr;
    QWidget* m_runningRow = nullptr;
    QLabel* m_runningStatus = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_clock = nullptr;

    // Receipt.
    QWidget* m_receipt = nullptr;
    QWidget* m_metrics = nullptr;
    QLabel* m_metricValues[4] = {};
    QWidget* m_metricBoxes[4] = {};
    QLabel* m_counts = nullptr;
    QLabel* m_exclusions = nullptr;
    QLabel* m_peak = nullptr;
    QWidget* m_fileName = nullptr;
    StorageButton* m_showArchive = nullptr;
    QWidget* m_review = nullptr;
    StorageButton* m_reviewToggle = nullptr;
    QWidget* m_reviewBody = nullptr;
    QLabel* m_reviewHeadline = nullptr;
    QListView* m_originals = nullptr;
    QStandardItemModel* m_originalRows = nullptr;
    QCheckBox* m_acknowledge = nullptr;
    StorageButton* m_move = nullptr;
    QWidget* m_trashedBox = nullptr;
    int64_t m_listedCleanup = -1;  // the model's completedRevision the originals list shows
};

}  // namespace zizarer
