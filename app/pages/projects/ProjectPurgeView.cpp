// SPDX-License-Identifier: MIT
#include "pages/projects/ProjectPurgeView.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>

#include "pages/common/AppColors.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/projects/ProjectInspectorPane.h"
#include "pages/projects/ProjectLedgerView.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

// Builds the page once, then keeps it in step with the review model. Both model signals enter
// followModel(), which compares the new status and identity with the stored ones, drops the
// owner's choices when either differs, and runs rebuildStatus() before rebuildReview(), because
// the second may replace what the first put in the status area. The owner's steps go the other
// way: they change m_selection or m_sort, then refresh the ledger, inspector or stage button from
// it. Ledger and inspector hold bare pointers into the model's data, so each model signal hands
// them new ones or none.
ProjectPurgeView::ProjectPurgeView(ProjectReviewModel& review, ProjectPurgeActions actions, QWidget* parent)
    : QWidget(parent), m_review(review), m_actions(std::move(actions)), m_status(review.status()) {
    setObjectName(QStringLiteral("project-purge"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new OutlineFrame({.radius = 14,
                                   .border = [] { return Tints::mint(); },
                                   .borderOpacity = 0.18,
                                   .fill = [] { return AppColors::canvas(); },
                                   .fillOpacity = 1},
                                  this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Header: title and lede, then the stage button.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Project artifacts"), 28, card);
    title->setAccessibleName(QStringLiteral("Project artifacts"));
    titles->addWidget(title);
    titles->addWidget(makeWrappingLabel(
        QStringLiteral("Keep the workspace. Review dependencies and generated outputs in context."),
        TextTone::secondary, sans(13), card));
    header->addLayout(titles, 1);
    m_stage = new StorageButton(qs(ProjectPurgeTexts::stageTitle(0)), QString(), QString(), true, card);
    m_stage->setObjectName(QStringLiteral("project-stage"));
    m_stage->setToolTip(QStringLiteral(
        "Send explicitly selected artifact IDs to the existing cleanup preflight. Nothing is deleted here."));
    connect(m_stage, &QAbstractButton::clicked, this, &ProjectPurgeView::stage);
    header->addWidget(m_stage, 0, Qt::AlignTop);
    column->addLayout(header);

    // Status area; the review (ledger and inspector) is its ready form.
    m_statusArea = new QWidget(card);
    m_statusArea->setObjectName(QStringLiteral("project-status"));
    m_statusLayout = new QVBoxLayout(m_statusArea);
    m_statusLayout->setContentsMargins(0, 0, 0, 0);
    m_statusLayout->setSpacing(16);
    column->addWidget(m_statusArea);

    m_reviewArea = new QWidget(card);
    m_reviewArea->setObjectName(QStringLiteral("project-review-layout"));
    // One layout serves both forms of the page: it starts stacked, and resizeEvent() turns its
    // direction instead of building the widgets again.
    m_reviewLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_reviewArea);
    m_reviewLayout->setContentsMargins(0, 0, 0, 0);
    m_reviewLayout->setSpacing(18);
    m_ledgerColumn = new QWidget(m_reviewArea);
    auto* ledger = new QVBoxLayout(m_ledgerColumn);
    ledger->setContentsMargins(0, 0, 0, 0);
    ledger->setSpacing(12);
    auto* sortRow = new QHBoxLayout;
    auto* sortLabel = makeLabel(QStringLiteral("Sort projects"), TextTone::secondary, projectCallout(), m_ledgerColumn);
    sortRow->addWidget(sortLabel);
    m_sortPicker = new QComboBox(m_ledgerColumn);
    m_sortPicker->setObjectName(QStringLiteral("project-sort"));
    m_sortPicker->setAccessibleName(QStringLiteral("Sort projects"));
    sortLabel->setBuddy(m_sortPicker);
    // The sort itself travels as item data, so setSort() can find its entry with findData() and
    // nothing depends on the order of the list.
    for (auto sort : diskcore::allProjectPurgeSorts) {
        m_sortPicker->addItem(qs(diskcore::label(sort)), static_cast<int>(sort));
    }
    // activated fires for the owner's choice but not for setCurrentIndex(), so setSort() can move
    // the picker without being called back.
    connect(m_sortPicker, &QComboBox::activated, this, [this](int index) {
        setSort(static_cast<ProjectPurgeSort>(m_sortPicker->itemData(index).toInt()));
    });
    sortRow->addWidget(m_sortPicker);
    sortRow->addStretch(1);
    ledger->addLayout(sortRow);
    m_ledger = new ProjectLedgerView(m_ledgerColumn);
    connect(m_ledger, &ProjectLedgerView::projectPressed, this, &ProjectPurgeView::focusProject);
    ledger->addWidget(m_ledger);
    ledger->addStretch(1);
    m_reviewLayout->addWidget(m_ledgerColumn, 0, Qt::AlignTop);
    m_inspector = new ProjectInspectorPane(m_reviewArea);
    connect(m_inspector, &ProjectInspectorPane::artifactToggled, this, &ProjectPurgeView::setArtifactSelected);
    connect(m_inspector, &ProjectInspectorPane::recoveryPlanRequested, this, &ProjectPurgeView::openRecoveryPlan);
    m_reviewLayout->addWidget(m_inspector, 1);
    column->addWidget(m_reviewArea);

    column->addWidget(makeWrappingLabel(
        QStringLiteral("Modified dates describe writes, not last use. Staging requires Git evidence and a "
                       "user-reviewed recovery plan or verified restoration evidence."),
        TextTone::secondary, projectCaption(), card));

    connect(&m_review, &ProjectReviewModel::recordsChanged, this, &ProjectPurgeView::followModel);
    connect(&m_review, &ProjectReviewModel::statusChanged, this, &ProjectPurgeView::followModel);
    // The starting point for followModel(): with the status taken in the initialiser list, a first
    // signal that brings nothing new compares equal and clears nothing.
    m_identity = projectReviewKey(m_review.scan().get(), m_review.publication().digest);
    rebuildStatus();
    rebuildReview();
}

ProjectPurgeView::~ProjectPurgeView() {
    // The sheet's parent is the window, not this view, so it would outlive the view while its
    // report callback still captures `this`. With no sheet open the pointer is null and the delete
    // does nothing.
    delete m_sheet;
}

bool ProjectPurgeView::isWideLayout() const {
    return ProjectPurgeLayout::isWide(m_availableWidth);
}

// Takes both comparisons before acting on either, and stores the new values as it goes. A further
// signal for a change already followed therefore finds no difference and takes the gentle path
// that keeps scroll and focus.
void ProjectPurgeView::followModel() {
    ProjectReviewKey identity = projectReviewKey(m_review.scan().get(), m_review.publication().digest);
    const bool identityChanged = !(identity == m_identity);
    m_identity = std::move(identity);
    const bool statusChanged = !(m_review.status() == m_status);
    m_status = m_review.status();
    // Has to come before the rebuilds: they read m_selection, and ids chosen in an earlier review
    // must not be counted or marked in the new one.
    if (statusChanged || identityChanged) {
        resetChoices();
    }
    if (statusChanged) {
        rebuildStatus();
    }
    // Runs even when nothing differs, because equal records may have been published in new storage
    // and the ledger's rows read them through a pointer.
    rebuildReview(!statusChanged && !identityChanged);
}

void ProjectPurgeView::resetChoices() {
    m_selection = {};
    closeSheet();
}

void ProjectPurgeView::rebuildStatus() {
    // If onRetry changes the status before it returns, this runs inside the retry button's own
    // click, so the old widgets must not be destroyed on the spot.
    clearLayout(m_statusLayout, Disposal::nextTurn);
    QWidget* area = m_statusArea;
    switch (m_status.kind) {
    case ProjectPurgeViewStatus::Kind::error: {
        auto* warning = projectSymbolLine(QStringLiteral("exclamationmark.triangle"), qs(m_status.text),
                                          TextTone::coral, sans(13), area);
        warning->setObjectName(QStringLiteral("project-error"));
        m_statusLayout->addWidget(warning);
        if (m_actions.onRetry) {
            auto* retry = new StorageButton(QStringLiteral("refresh project evidence"),
                                            QStringLiteral("Refresh project evidence"), QString(), false, area);
            retry->setObjectName(QStringLiteral("project-retry"));
            connect(retry, &QAbstractButton::clicked, this, [this] { m_actions.onRetry(); });
            auto* row = new QHBoxLayout;
            row->addWidget(retry);
            row->addStretch(1);
            auto* holder = new QWidget(area);
            holder->setLayout(row);
            row->setContentsMargins(0, 0, 0, 0);
            m_statusLayout->addWidget(holder);
        } else {
            m_statusLayout->addWidget(makeWrappingLabel(QStringLiteral("Use Refresh project evidence above this panel."),
                                                           TextTone::secondary, projectCaption(), area));
        }
        break;
    }
    case ProjectPurgeViewStatus::Kind::idle:
        m_statusLayout->addWidget(makeWrappingLabel(qs(m_status.text), TextTone::secondary, sans(13), area));
        break;
    case ProjectPurgeViewStatus::Kind::loading: {
        auto* row = new QWidget(area);
        row->setObjectName(QStringLiteral("project-loading"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new QProgressBar(row);
        // An equal minimum and maximum of 0 puts QProgressBar in its busy form, which shows
        // activity without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 5);
        spinner->setAccessibleName(QStringLiteral("Reviewing project evidence…"));
        layout->addWidget(spinner);
        layout->addWidget(makeLabel(QStringLiteral("Reviewing project evidence…"), TextTone::ink, sans(13), row));
        layout->addStretch(1);
        m_statusLayout->addWidget(row);
        break;
    }
    case ProjectPurgeViewStatus::Kind::ready:
        break;  // rebuildReview() chooses between its message and the review
    }
    refreshTextTones(area);
}

// Puts one of two things on show: the ledger with the inspector, or whatever the status area
// holds. The review needs a ready status, a scan and at least one record; when the status is ready
// but one of the others is absent, a message explains which.
void ProjectPurgeView::rebuildReview(bool sameReview) {
    const bool ready = m_status.isReady();
    const auto& records = m_review.records();
    const bool scan = m_review.scan() != nullptr;
    // The status area is cleared here as well as in rebuildStatus(), since records can change
    // while the status stays equal. Going from no records to three under the same ready status
    // skips rebuildStatus(), and the old "No project signatures" message would otherwise stay
    // above the ledger.
    if (ready && (!scan || records.empty())) {
        clearLayout(m_statusLayout, Disposal::nextTurn);
        auto* message = makeWrappingLabel(!scan ? QStringLiteral("Scan a folder to review project artifacts.")
                                                   : QStringLiteral("No project signatures were found in this scan."),
                                             TextTone::ink, sans(13), m_statusArea);
        message->setObjectName(QStringLiteral("project-ready-message"));
        m_statusLayout->addWidget(message);
    } else if (ready) {
        clearLayout(m_statusLayout, Disposal::nextTurn);
    }
    // Hidden when it has no items, so that the column does not keep its 16-point spacing around an
    // empty widget.
    m_statusArea->setVisible(m_statusLayout->count() > 0);
    const bool showReview = ready && scan && !records.empty();
    m_reviewArea->setVisible(showReview);
    if (!showReview) {
        // The records belong to the model and may be replaced while the review is hidden, so the
        // ledger and the inspector let go of their pointers instead of keeping old ones.
        m_ledger->setRecords(nullptr, nullptr, std::nullopt);
        m_inspector->show({}, {});
    } else if (sameReview) {
        // The rows are the same, only their storage may differ. setRecords() here would cost the
        // owner the scroll position and current row.
        m_ledger->followRecords(&records, &m_review.publication().order(m_sort));
        refreshInspector();
    } else {
        m_ledger->setRecords(&records, &m_review.publication().order(m_sort), m_selection.focusedProjectID);
        refreshInspector();
    }
    // Last on each path, because the button depends on the status, the scan and the records
    // together, whichever of them changed.
    refreshStage();
}

// Looks the focused id up again on each call instead of storing a pointer, which the next
// publication could leave dangling. Gives null when nothing is focused or when the id is not among
// the current records; callers must not keep the result past a publication.
const diskcore::ProjectPurgeRecord* ProjectPurgeView::focusedRecord() const {
    if (!m_selection.focusedProjectID) {
        return nullptr;
    }
    for (const auto& record : m_review.records()) {
        if (record.project.id == *m_selection.focusedProjectID) {
            return &record;
        }
    }
    return nullptr;
}

// Gathers the inspector's input afresh from the model and the selection. The record may be null,
// which is how the pane learns that no project is focused, and both pointers stay the model's
// property.
void ProjectPurgeView::refreshInspector() {
    ProjectInspectorPane::Input input;
    input.record = focusedRecord();
    input.scan = m_review.scan().get();
    input.ready = m_status.isReady();
    input.planButtons = static_cast<bool>(m_actions.onRecoveryPlan);
    m_inspector->show(input, m_selection.artifactIDs);
}

// Counts what stageable() returns for the current records, not the raw selection, so the title
// agrees with the ids stage() would send. With two such ids the title is stageTitle(2) and the
// button is enabled if the status is ready and a scan is loaded; with none it is disabled.
void ProjectPurgeView::refreshStage() {
    const size_t count = m_selection.stageable(m_review.records()).size();
    m_stage->setTitle(qs(ProjectPurgeTexts::stageTitle(count)));
    m_stage->setEnabled(m_status.isReady() && m_review.scan() && count > 0);
}

// Moves the focus and leaves the chosen artefacts alone, so a choice made in one project survives
// a look at another. An id outside the records is accepted and leaves the inspector without a
// record.
void ProjectPurgeView::focusProject(int64_t id) {
    m_selection.focusedProjectID = id;
    m_ledger->setFocused(id);
    refreshInspector();
}

void ProjectPurgeView::setArtifactSelected(int64_t id, bool selected) {
    m_selection.set(id, selected, m_review.records());
    // The inspector receives the selection as set() left it, not the requested value, so its marks
    // follow what is really held.
    m_inspector->setChosen(m_selection.artifactIDs);
    refreshStage();
}

void ProjectPurgeView::setSort(ProjectPurgeSort sort) {
    // Also ends the call when the owner picks the current entry again, which activated reports
    // too; the ledger then keeps its scroll.
    if (sort == m_sort) {
        return;
    }
    m_sort = sort;
    const int index = m_sortPicker->findData(static_cast<int>(sort));
    if (index >= 0 && m_sortPicker->currentIndex() != index) {
        m_sortPicker->setCurrentIndex(index);
    }
    // While the review is hidden the ledger has no records, and the next rebuildReview() reads
    // m_sort anyway. isVisibleTo() asks whether the area would show along with this page, so a
    // sort set while the page itself is off screen still reaches the ledger.
    if (m_reviewArea->isVisibleTo(this)) {
        const auto& records = m_review.records();
        m_ledger->setRecords(&records, &m_review.publication().order(m_sort), m_selection.focusedProjectID);
    }
}

// Works out the ids again at the moment of the click and hands them to the callback; nothing is
// removed here. It has its own checks because it is public and can be called while the button is
// disabled.
void ProjectPurgeView::stage() {
    if (!m_status.isReady()) {
        return;
    }
    const auto ids = m_selection.stageable(m_review.records());
    if (!ids.empty() && m_actions.onStageArtifactIDs) {
        m_actions.onStageArtifactIDs(ids);
    }
}

// Searches the artefacts of each record, not just the focused project's, and keeps the first
// match.
void ProjectPurgeView::openRecoveryPlan(int64_t id) {
    const diskcore::ProjectPurgeArtifact* found = nullptr;
    for (const auto& record : m_review.records()) {
        for (const auto& artifact : record.artifacts) {
            if (!found && artifact.finding.id == id) {
                found = &artifact;
            }
        }
    }
    // Checked before closeSheet(), so a request that cannot be met leaves an already open sheet
    // and its draft untouched.
    if (!found || !m_status.isReady() || !m_review.scan()) {
        return;
    }
    closeSheet();
    const QString name = qs(ProjectPurgeTexts::nodeName(m_review.scan().get(), id, "Artifact"));
    auto* sheet = new RecoveryPlanSheet(ProjectPurgeRecoveryPlanState::forArtifact(*found), name,
                                        [this](int64_t artifact, const std::optional<std::string>& plan) {
                                            // Goes through reportPlan() so that the review is
                                            // checked again when the owner answers; it may have
                                            // changed since the sheet opened.
                                            return reportPlan(artifact, plan);
                                        },
                                        window());
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // closeSheet() may have cleared the member already, and a newer sheet may have taken its
        // place; only this sheet's own entry may be reset.
        if (m_sheet == sheet) {
            m_sheet = nullptr;
        }
        // The sheet is still emitting finished at this point, so its deletion waits for the event
        // loop.
        sheet->deleteLater();
    });
    refreshTextTones(sheet);
    // open() shows the sheet modal to its window and returns at once, so sheetOpened is emitted
    // while the sheet is still up.
    sheet->open();
    emit sheetOpened(sheet);
}

// Tells three outcomes apart: dropped when the review can no longer take the plan or does not know
// the artefact, refused when the callback returns false, and recorded when it returns true. An
// absent plan is passed on like a written one.
RecoveryPlanReport ProjectPurgeView::reportPlan(int64_t id, const std::optional<std::string>& plan) {
    if (!m_status.isReady() || !m_review.scan() || !m_actions.onRecoveryPlan) {
        return RecoveryPlanReport::dropped;
    }
    bool known = false;
    for (const auto& record : m_review.records()) {
        for (const auto& artifact : record.artifacts) {
            known = known || artifact.finding.id == id;
        }
    }
    if (!known) {
        return RecoveryPlanReport::dropped;
    }
    return m_actions.onRecoveryPlan(id, plan) ? RecoveryPlanReport::recorded : RecoveryPlanReport::refused;
}

void ProjectPurgeView::closeSheet() {
    if (m_sheet) {
        RecoveryPlanSheet* sheet = m_sheet;
        // Cleared before reject(), which emits finished before it returns: code run from that
        // signal then sees no open sheet, and a nested closeSheet() ends at once.
        m_sheet = nullptr;
        sheet->reject();
    }
}

void ProjectPurgeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Must be read before m_availableWidth changes, since isWideLayout() answers from that member.
    const bool wasWide = isWideLayout();
    m_availableWidth = event->size().width();
    // Most resizes stay on one side of the limit and need no work. An invalid old size marks a
    // first resize, which goes on even without a crossing so that the widths are set once.
    if (wasWide == isWideLayout() && event->oldSize().isValid()) {
        return;
    }
    if (isWideLayout()) {
        m_reviewLayout->setDirection(QBoxLayout::LeftToRight);
        m_ledgerColumn->setFixedWidth(ProjectPurgeLayout::kLedgerWidth);
        m_inspector->setMinimumWidth(ProjectPurgeLayout::kInspectorMinimumWidth);
    } else {
        m_reviewLayout->setDirection(QBoxLayout::TopToBottom);
        // setFixedWidth() set both the minimum and the maximum, so both must be released or the
        // stacked ledger would stay at its side-by-side width.
        m_ledgerColumn->setMinimumWidth(0);
        m_ledgerColumn->setMaximumWidth(QWIDGETSIZE_MAX);
        m_inspector->setMinimumWidth(0);
    }
}

}  // namespace zizarer
