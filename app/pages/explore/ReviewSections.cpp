// SPDX-License-Identifier: MIT
#include "pages/explore/ReviewSections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/ExplorerModel.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"
#include "pages/common/TextTone.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// A scrolling page whose column is leading-aligned, 16 apart, 20 inset.
QVBoxLayout* scrollingColumn(QWidget* host) {
    // The layout is installed on the page, so callers get the page back with parentWidget() and
    // use it as the parent of their widgets. Returning the layout alone is therefore enough.
    QWidget* page = makeScrollingPage(host);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // Aligning the layout keeps the content together at the top left instead of spreading it over
    // a larger page.
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return column;
}

}  // namespace

// The buttons only send requests to the model and change nothing on the page themselves. What the
// page shows follows from the model's signals, so a click on cancel leaves that button visible
// until the status stops reporting loading.
ProjectReviewSection::ProjectReviewSection(ExplorerModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("project-review"));
    QVBoxLayout* column = scrollingColumn(this);
    QWidget* page = column->parentWidget();
    auto* toolbar = new QHBoxLayout;
    m_refresh = new StorageButton(QStringLiteral("refresh project evidence"), QStringLiteral("Refresh project evidence"),
                                  QStringLiteral("arrow.clockwise"), false, page);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.reviewProjects(); });
    toolbar->addWidget(m_refresh);
    m_cancel = new StorageButton(QStringLiteral("cancel review"), QStringLiteral("Cancel review"), QString(), false, page);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model.cancelProjectReview(); });
    toolbar->addWidget(m_cancel);
    toolbar->addStretch(1);
    column->addLayout(toolbar);
    m_status = makeLabel(QString(), TextTone::secondary, sans(13), page);
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    // All three signals share one refresh that reads the whole state, and the direct call below
    // shows a review that was already running when the page was built.
    for (auto signal : {&ExplorerModel::busyChanged, &ExplorerModel::projectReviewStatusChanged,
                        &ExplorerModel::projectReviewRecordsChanged}) {
        connect(&m_model, signal, this, &ProjectReviewSection::refresh);
    }
    refresh();
}

void ProjectReviewSection::refresh() {
    const auto& status = m_model.projectReviewStatus();
    // Refreshing is blocked by any work that makes the model busy, but cancel depends on this
    // review alone. During other work the first button is disabled and cancel stays hidden.
    m_refresh->setEnabled(!m_model.busy() && !status.isLoading());
    m_cancel->setVisible(status.isLoading());
    m_status->setText(QString::fromStdString(status.text));
    // The tone is set on every pass, not just on errors, so the coral of a failed review goes away
    // with the next status that is not an error.
    setTextTone(m_status, status.kind == ProjectPurgeViewStatus::Kind::error ? TextTone::coral : TextTone::secondary);
}

AppDataReviewSection::AppDataReviewSection(ExplorerModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("app-data-review"));
    QVBoxLayout* column = scrollingColumn(this);
    QWidget* page = column->parentWidget();
    auto* toolbar = new QHBoxLayout;
    m_refresh = new StorageButton(QStringLiteral("refresh app reference"), QStringLiteral("Refresh app reference"),
                                  QStringLiteral("arrow.clockwise"), false, page);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.refreshAppDataReview(); });
    toolbar->addWidget(m_refresh);
    // The spinner, its text and the cancel button share one container, so a single setVisible call
    // in refresh switches all three. That is also why the cancel button needs no member.
    m_loading = new QWidget(page);
    auto* loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_loading);
    // An equal minimum and maximum of 0 puts QProgressBar into its busy state, which moves without
    // showing a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 5);
    loading->addWidget(spinner);
    loading->addWidget(makeLabel(QStringLiteral("Reviewing app metadata…"), TextTone::secondary, sans(13), m_loading));
    auto* cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), QString(), false, m_loading);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_model.cancelAppDataReview(); });
    loading->addWidget(cancel);
    toolbar->addWidget(m_loading);
    toolbar->addStretch(1);
    column->addLayout(toolbar);
    auto* scope = makeLabel(QStringLiteral("Reference covers visible apps in standard application folders. Apps "
                                           "installed elsewhere, ownership and removal safety remain unknown."),
                            TextTone::secondary, sans(12), page);
    scope->setWordWrap(true);
    column->addWidget(scope);
    m_warning = makeLabel(QString(), TextTone::coral, sans(13), page);
    m_warning->setWordWrap(true);
    column->addWidget(m_warning);
    m_placeholder = makeLabel(QStringLiteral("Refresh the app reference to review direct app data roots in this scan."),
                              TextTone::secondary, sans(13), page);
    m_placeholder->setWordWrap(true);
    column->addWidget(m_placeholder);
    m_result = makeLabel(QString(), TextTone::ink, sans(13), page);
    column->addWidget(m_result);
    // These are the four values that refresh reads. Anything new it comes to depend on needs its
    // signal added here, or the page would show an old state until another signal arrives.
    for (auto signal : {&ExplorerModel::busyChanged, &ExplorerModel::appDataReviewChanged,
                        &ExplorerModel::appDataReviewLoadingChanged, &ExplorerModel::appDataReviewErrorChanged}) {
        connect(&m_model, signal, this, &AppDataReviewSection::refresh);
    }
    refresh();
}

// Loading, error and result are shown independently of each other. If the model still holds a
// review while a new one loads, its count stays visible beside the spinner, and an error can
// appear together with an earlier result.
void AppDataReviewSection::refresh() {
    const bool loading = m_model.appDataReviewLoading();
    m_refresh->setEnabled(!m_model.busy() && !loading);
    m_loading->setVisible(loading);
    const auto& error = m_model.appDataReviewError();
    m_warning->setVisible(error.has_value());
    if (error) {
        m_warning->setText(QStringLiteral("⚠ ") + QString::fromStdString(*error));
    }
    const auto& review = m_model.appDataReview();
    // The prompt needs both no review and no loading. After a failure that leaves no review, it
    // appears under the warning, so the next step is still named.
    m_placeholder->setVisible(!review && !loading);
    m_result->setVisible(review.has_value());
    // A review without records still counts as a result: it shows "0 leftovers found" and not the
    // prompt to refresh.
    if (review) {
        m_result->setText(QString::number(review->records.size()) + QStringLiteral(" leftovers found"));
    }
}

}  // namespace zizarer
