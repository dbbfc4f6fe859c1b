// SPDX-License-Identifier: MIT
// The Projects page: which project folders hold artefacts that could go,
// why others stay, the owner's recovery plans, and the staging of chosen
// artefacts for the reviewed cleanup.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/projects/ProjectPurgePageState.h"
#include "model/projects/ProjectReviewModel.h"
#include "pages/projects/RecoveryPlanSheet.h"

class QBoxLayout;
class QComboBox;
class QLabel;

namespace zizarer {

class ProjectInspectorPane;
class ProjectLedgerView;
class StorageButton;

// What the page's controls call. An empty `onRecoveryPlan` hides the
// recovery-plan buttons; an empty `onRetry` shows a hint in the error state.
struct ProjectPurgeActions {
    // Whether the model recorded the plan (false: it was busy).
    std::function<bool(int64_t id, const std::optional<std::string>& plan)> onRecoveryPlan;
    std::function<void()> onRetry;
    std::function<void(const std::vector<int64_t>& ids)> onStageArtifactIDs;
};

// Reads the review model (records, status and their scan) and keeps only
// the owner's selection, the sort, the open recovery-plan draft and its
// measured width. Any change of the status or of the review identity clears
// the selection and closes the sheet. The identity is the scan's and the
// records' digest, and the ledger's orders come with the records: following
// a publication costs nothing that grows with the review but the ledger's
// reset. Interface thread.
class ProjectPurgeView : public QWidget {
    Q_OBJECT

public:
    ProjectPurgeView(ProjectReviewModel& review, ProjectPurgeActions actions, QWidget* parent = nullptr);
    ~ProjectPurgeView() override;

    const ProjectPurgeSelectionState& selection() const { return m_selection; }
    ProjectPurgeSort sort() const { return m_sort; }
    bool isWideLayout() const;

    // The owner's steps, as the controls take them.
    void focusProject(int64_t id);
    void setArtifactSelected(int64_t id, bool selected);
    void setSort(ProjectPurgeSort sort);
    void stage();
    // Opens the recovery-plan sheet of artefact `id` (an artefact of the
    // focused project).
    void openRecoveryPlan(int64_t id);
    // The sheet's report, forwarded to the model only while the review is
    // ready, a scan is loaded and `id` is an artefact of the records.
    RecoveryPlanReport reportPlan(int64_t id, const std::optional<std::string>& plan);

    StorageButton* stageButton() const { return m_stage; }
    ProjectLedgerView* ledger() const { return m_ledger; }
    ProjectInspectorPane* inspector() const { return m_inspector; }
    RecoveryPlanSheet* recoverySheet() const { return m_sheet; }
    QWidget* statusArea() const { return m_statusArea; }

signals:
    void sheetOpened(RecoveryPlanSheet* sheet);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followModel();
    void resetChoices();
    void rebuildStatus();
    // Shows the review; `sameReview`: the records were published again
    // unchanged, and the ledger and the inspector keep their rows, scroll
    // and focus.
    void rebuildReview(bool sameReview = false);
    void refreshStage();
    void refreshInspector();
    void closeSheet();
    const diskcore::ProjectPurgeRecord* focusedRecord() const;

    ProjectReviewModel& m_review;
    ProjectPurgeActions m_actions;
    ProjectPurgeSelectionState m_selection;
    ProjectPurgeSort m_sort = ProjectPurgeSort::size;
    double m_availableWidth = 0;
    ProjectPurgeViewStatus m_status;
    ProjectReviewKey m_identity;
    RecoveryPlanSheet* m_sheet = nullptr;

    StorageButton* m_stage = nullptr;
    QWidget* m_statusArea = nullptr;
    QBoxLayout* m_statusLayout = nullptr;
    QWidget* m_reviewArea = nullptr;
    QBoxLayout* m_reviewLayout = nullptr;
    QWidget* m_ledgerColumn = nullptr;
    QComboBox* m_sortPicker = nullptr;
    ProjectLedgerView* m_ledger = nullptr;
    ProjectInspectorPane* m_inspector = nullptr;
};

}  // namespace zizarer
