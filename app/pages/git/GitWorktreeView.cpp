// SPDX-License-Identifier: MIT
#include "pages/git/GitWorktreeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "model/git/GitWorktreeReviewModel.h"
#include "model/git/GitWorktreeSectionModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/Panel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"
#include "pages/git/GitWorktreeReviewSheet.h"
#include "pages/projects/ProjectPageParts.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

GitWorktreeView::GitWorktreeView(FeatureHost& model, diskcore::GitRunner run,
                                 std::shared_ptr<diskcore::GitWorktreeManager> manager, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("git-worktrees"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Git worktrees"), 22, this);
    title->setAccessibleName(QStringLiteral("Git worktrees"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 5);
    m_spinner->setAccessibleName(QStringLiteral("Finding Git checkouts"));
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_refresh = new StorageButton(QStringLiteral("Refresh"), QString(), QStringLiteral("arrow.clockwise"), false, this);
    m_refresh->setObjectName(QStringLiteral("git-worktrees-refresh"));
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(makeWrappingLabel(
        QStringLiteral("Check linked checkouts in this scan, grouped by repository. Review current changes, upstream "
                       "and commit reachability before Git removes a worktree."),
        TextTone::secondary, projectCallout(), this));
    m_error = makeWrappingLabel(QString(), TextTone::yellow, sans(13), this);
    m_error->setObjectName(QStringLiteral("git-worktrees-error"));
    column->addWidget(m_error);
    m_empty = makeWrappingLabel(QStringLiteral("No Git checkouts found in this scan."), TextTone::secondary,
                                   sans(13), this);
    m_empty->setObjectName(QStringLiteral("git-worktrees-empty"));
    column->addWidget(m_empty);
    m_panels = new QVBoxLayout;
    m_panels->setSpacing(12);
    column->addLayout(m_panels);

    m_review = new GitWorktreeReviewModel(model, std::move(manager), this);
    m_section = new GitWorktreeSectionModel(model, std::move(run), this);
    connect(m_refresh, &QAbstractButton::clicked, m_section, &GitWorktreeSectionModel::discover);
    connect(m_section, &GitWorktreeSectionModel::changed, this, &GitWorktreeView::rebuild);
    connect(m_review, &GitWorktreeReviewModel::changed, this, &GitWorktreeView::followReview);
    for (auto signal : {&FeatureHost::busyChanged, &FeatureHost::stagedChanged, &FeatureHost::scanChanged,
                        &FeatureHost::showCleanupChanged}) {
        connect(&model, signal, this, &GitWorktreeView::refreshButtons);
    }
    connect(&model.work(), &WorkCoordinator::changed, this, &GitWorktreeView::refreshButtons);
    rebuild();
}

GitWorktreeView::~GitWorktreeView() {
    // The sheet belongs to the window; it goes with the section, and the
    // review model (a child) releases the busy flag as it goes.
    delete m_sheet.data();
}

StorageButton* GitWorktreeView::reviewButton(const std::string& path) const {
    for (const auto& [candidate, button] : m_reviewButtons) {
        if (candidate == path) {
            return button;
        }
    }
    return nullptr;
}

void GitWorktreeView::rebuild() {
    clearLayout(m_panels);
    m_reviewButtons.clear();
    const bool loading = m_section->groups().loading;
    m_spinner->setVisible(loading);
    m_error->setVisible(m_section->groups().error.has_value());
    m_error->setText(m_section->groups().error ? qs(*m_section->groups().error) : QString());
    m_empty->setVisible(!loading && m_section->groups().value.empty());
    for (const auto& [key, candidates] : m_section->groups().value) {
        auto* content = new QWidget;
        auto* panel = new QVBoxLayout(content);
        panel->setContentsMargins(14, 14, 14, 14);
        panel->setSpacing(8);
        auto* repository =
            makeWrappingLabel(qs(StorageLabels::location(key)), TextTone::secondary, projectMonospaceCaption(),
                                 content);
        repository->setObjectName(QStringLiteral("git-worktrees-repository"));
        repository->setToolTip(qs(key));
        panel->addWidget(repository);
        for (const auto& candidate : candidates) {
            auto* row = new QHBoxLayout;
            auto* path = makeWrappingLabel(qs(candidate.path), TextTone::ink, projectCallout(), content, true);
            row->addWidget(path, 1);
            QFont digits = projectCallout();
            row->addWidget(makeLabel(qs(diskcore::DiskFormat::bytes(candidate.allocatedBytes)), TextTone::ink, digits,
                                     content));
            auto* review = new StorageButton(QStringLiteral("Review"), QStringLiteral("Review ") + qs(candidate.path),
                                             QString(), false, content);
            connect(review, &QAbstractButton::clicked, this, [this, candidate] { m_review->inspect(candidate); });
            row->addWidget(review);
            panel->addLayout(row);
            m_reviewButtons.emplace_back(candidate.path, review);
        }
        m_panels->addWidget(makePanel(content, this));
    }
    refreshTextTones(this);
    refreshButtons();
}

void GitWorktreeView::refreshButtons() {
    m_refresh->setEnabled(!m_section->groups().loading && !m_model.busy());
    const bool blocked = m_model.exclusiveWorkBlockReason().has_value();
    for (const auto& entry : m_reviewButtons) {
        entry.second->setEnabled(!blocked);
    }
}

void GitWorktreeView::followReview() {
    if (m_review->presented() && !m_sheet) {
        auto* sheet = new GitWorktreeReviewSheet(*m_review, window());
        m_sheet = sheet;
        // The sheet went without "Done" (its window closed): the review
        // ends now, or when its running step ends.
        connect(sheet, &QDialog::finished, m_review, [review = m_review] { review->end(); });
        refreshTextTones(sheet);
        sheet->open();
        emit sheetOpened(sheet);
    } else if (!m_review->presented() && m_sheet) {
        GitWorktreeReviewSheet* sheet = m_sheet;
        m_sheet = nullptr;
        sheet->accept();
        sheet->deleteLater();
    }
    refreshButtons();
}

}  // namespace zizarer
