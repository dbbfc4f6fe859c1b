// SPDX-License-Identifier: MIT
#include "pages/appData/AppDataReviewSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/appData/AppDataReviewModel.h"
#include "pages/appData/AppLeftoverReviewView.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
// Builds a scrolling page around the review model and keeps it in step with that model. Button
// clicks and the card's callbacks go to the model; its two change signals lead back to refresh,
// which reads the whole state again and decides what is visible and enabled. No review state is
// kept here, so the order in which the signals arrive does not matter.
AppDataReviewSection::AppDataReviewSection(AppDataReviewModel& review, QWidget* parent)
    : QWidget(parent), m_review(review) {
    setObjectName(QStringLiteral("app-data-review"));
    QVBoxLayout* column = makeScrollingColumn(this);
    // The widgets below take the column's own widget as parent, not this section, so that they
    // scroll with it.
    QWidget* page = column->parentWidget();
    auto* toolbar = new QHBoxLayout;
    m_refresh = new StorageButton(QStringLiteral("refresh app reference"), QStringLiteral("Refresh app reference"),
                                  QStringLiteral("arrow.clockwise"), false, page);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_review.refreshAppDataReview(); });
    toolbar->addWidget(m_refresh);
    // One container for spinner, text and cancel button, so a single setVisible call switches all
    // three.
    m_loading = new QWidget(page);
    auto* loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_loading);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 5);
    loading->addWidget(spinner);
    loading->addWidget(makeLabel(QStringLiteral("Reviewing app metadata…"), TextTone::secondary, sans(13), m_loading));
    auto* cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), QString(), false, m_loading);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_review.cancelAppDataReview(); });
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
    m_card = new AppLeftoverReviewView([this](const AppLeftoverRecord& record) { m_review.inspectAppData(record); },
                                       [this](const AppLeftoverRecord& record) { m_review.stageAppData(record); },
                                       page);
    column->addWidget(m_card);
    for (auto signal : {&AppDataReviewModel::ownerBusyChanged, &AppDataReviewModel::reviewChanged}) {
        connect(&m_review, signal, this, &AppDataReviewSection::refresh);
    }
    // The signals report later changes only, so the state present at construction has to be read
    // once here.
    refresh();
}

void AppDataReviewSection::refresh() {
    const auto& state = m_review.review();
    const bool loading = state.loading;
    m_refresh->setEnabled(!m_review.ownerBusy() && !loading);
    m_loading->setVisible(loading);
    const auto& error = state.error;
    m_warning->setVisible(error.has_value());
    if (error) {
        m_warning->setText(QStringLiteral("⚠ ") + QString::fromStdString(*error));
    }
    const auto& review = state.value;
    // With no result yet, a running review hides the placeholder too, leaving just the busy row.
    // Error and result are tested separately, so a warning can stand above an earlier result.
    m_placeholder->setVisible(!review && !loading);
    m_card->setVisible(review.has_value());
    if (review) {
        // A result that is still present while loading stays readable; the flag only disables its
        // cleanup review button.
        m_card->setResult(*review, !m_review.ownerBusy() && !loading);
    }
}

}  // namespace zizarer
