// SPDX-License-Identifier: MIT
#include "pages/projects/ProjectReviewSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/projects/ProjectReviewModel.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "pages/projects/ProjectPurgeView.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
// Puts a refresh and a cancel button above the project page in one scrolling column and joins all
// three to the review model. The page knows the model's commands only as callbacks, which are
// filled in here before it is built. The model's signals come back to refresh(), which sets the
// buttons, while the page follows the model by itself.
ProjectReviewSection::ProjectReviewSection(ProjectReviewModel& review, QWidget* parent)
    : QWidget(parent), m_review(review) {
    setObjectName(QStringLiteral("project-review"));
    QVBoxLayout* column = makeScrollingColumn(this);
    // The widgets are children of the column's own page, not of this section, so they scroll
    // together.
    QWidget* page = column->parentWidget();
    auto* toolbar = new QHBoxLayout;
    m_refresh = new StorageButton(QStringLiteral("refresh project evidence"), QStringLiteral("Refresh project evidence"),
                                  QStringLiteral("arrow.clockwise"), false, page);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_review.reviewProjects(); });
    toolbar->addWidget(m_refresh);
    m_cancel = new StorageButton(QStringLiteral("cancel review"), QStringLiteral("Cancel review"), QString(), false, page);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_review.cancelProjectReview(); });
    toolbar->addWidget(m_cancel);
    toolbar->addStretch(1);
    column->addLayout(toolbar);
    ProjectPurgeActions actions;
    ProjectReviewModel* model = &m_review;
    actions.onRecoveryPlan = [model](int64_t id, const std::optional<std::string>& plan) {
        // The result matters: the page reports false to the recovery-plan sheet as refused and
        // true as recorded.
        return model->recordProjectRecoveryPlan(id, plan);
    };
    actions.onRetry = [model] { model->reviewProjects(); };
    actions.onStageArtifactIDs = [model](const std::vector<int64_t>& ids) { model->stageProjectArtifacts(ids); };
    m_page = new ProjectPurgeView(m_review, std::move(actions), page);
    column->addWidget(m_page);
    // The braced list deduces a single type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : {&ProjectReviewModel::ownerBusyChanged, &ProjectReviewModel::statusChanged,
                        &ProjectReviewModel::recordsChanged}) {
        connect(&m_review, signal, this, &ProjectReviewSection::refresh);
    }
    refresh();
}

// While a review loads, refresh is disabled and cancel appears. An owner busy with other work also
// disables refresh, but shows no cancel button.
void ProjectReviewSection::refresh() {
    const auto& status = m_review.status();
    m_refresh->setEnabled(!m_review.ownerBusy() && !status.isLoading());
    m_cancel->setVisible(status.isLoading());
}

}  // namespace zizarer
