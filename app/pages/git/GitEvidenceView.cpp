// SPDX-License-Identifier: MIT
#include "pages/git/GitEvidenceView.h"

#include <QHBoxLayout>
#include <QLabel>
#include "model/LocaleFormat.h"
#include <QVBoxLayout>

#include "model/git/GitEvidenceModel.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Builds both states of the panel once, a loading line and a block of value rows, and leaves it to
// refresh() to show one of them. The model is held by reference, so it must outlive this view.
GitEvidenceView::GitEvidenceView(GitEvidenceModel& model, const std::string& folder, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("git-evidence"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(makeLabel(QStringLiteral("GIT REVIEW EVIDENCE"), TextTone::mint,
                                sans(11, quovary::QVFontWeight::semibold), this));
    m_loading = makeLabel(QStringLiteral("Checking local repository…"), TextTone::secondary, projectCaption(), this);
    m_loading->setObjectName(QStringLiteral("git-evidence-loading"));
    column->addWidget(m_loading);
    m_rows = new QWidget(this);
    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(7);
    const char* titles[] = {"Changed entries", "Unpushed commits", "Stashes"};
    QFont digits = projectCaption();
    // The index ties title, label and object name together: row 0 holds changed entries, 1
    // unpushed commits, 2 stashes. refresh() fills m_values in the same order, so moving a title
    // means moving its value too.
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        auto* title = makeLabel(QString::fromUtf8(titles[i]), TextTone::ink, projectCaption(), m_rows);
        row->addWidget(title);
        row->addStretch(1);
        m_values[i] = makeLabel(QString(), TextTone::ink, digits, m_rows);
        m_values[i]->setObjectName(QStringLiteral("git-evidence-value-") + QString::number(i));
        title->setBuddy(m_values[i]);
        row->addWidget(m_values[i]);
        rows->addLayout(row);
    }
    rows->addWidget(makeWrappingLabel(QStringLiteral("Local checks only. No upstream means the unpushed count is "
                                                        "unavailable. These signals never authorize cleanup."),
                                         TextTone::secondary, sans(10), m_rows));
    column->addWidget(m_rows);
    // Connected before show(), so a change sent while the model turns to the folder is not missed.
    // The refresh() below covers a model that already holds this folder's evidence.
    connect(&m_model, &GitEvidenceModel::changed, this, &GitEvidenceView::refresh);
    m_model.show(folder);
    refresh();
}

QString GitEvidenceView::countText(std::optional<int64_t> count) {
    // Tests whether a count is present, not its value: 0 is shown as a number, and only a missing
    // count reads "Unavailable".
    return count ? qs(LocaleFormat::grouped(*count)) : QStringLiteral("Unavailable");
}

void GitEvidenceView::refresh() {
    const auto& evidence = m_model.evidence();
    m_loading->setVisible(!evidence);
    m_rows->setVisible(evidence.has_value());
    if (evidence) {
        m_values[0]->setText(countText(evidence->changedEntries));
        m_values[1]->setText(countText(evidence->unpushedCommits));
        m_values[2]->setText(countText(evidence->stashes));
        for (int i = 0; i < 3; ++i) {
            // A name set by hand does not follow the label's text, so it is set again with each
            // value.
            m_values[i]->setAccessibleName(m_values[i]->text());
        }
    }
}

}  // namespace zizarer
