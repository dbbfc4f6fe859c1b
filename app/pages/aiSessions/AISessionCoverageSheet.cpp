// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AISessionCoverageSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "model/StorageLabels.h"
#include "model/aiSessions/AISessionsModel.h"
#include "pages/aiSessions/AISessionTexts.h"
#include "pages/aiSessions/SymbolTextLabel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

namespace {

// Presents what the AI session scan covered, as a window-modal dialog of fixed size. The
// constructor builds the parts that stay: header, Done button, explanation and notes. Between the
// last two sits m_lines, a layout that rebuild() empties and fills from the model's current
// report, once at construction and again after each change of the model. reportLines() reads the
// texts back from that layout, so it reflects what is displayed and not the report itself.
QFont bodyFont() {
    return sans(13);
}

}  // namespace

AISessionCoverageSheet::AISessionCoverageSheet(const AISessionsModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setWindowTitle(QStringLiteral("AI history coverage"));
    setAccessibleName(QStringLiteral("AI history coverage"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("AI history coverage"), 22);
    title->setAccessibleName(QStringLiteral("AI history coverage"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch();
    m_done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"));
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* explanation =
        makeLabel(QString::fromUtf8(kExplanation), TextTone::secondary, bodyFont(), this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    // The report lines have a layout of their own, so rebuild() can clear it without touching the
    // explanation above or the notes below.
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(16);
    m_lines->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_lines);

    auto* notes = makeLabel(QString::fromUtf8(kNotes), TextTone::secondary, sans(11), this);
    notes->setWordWrap(true);
    column->addWidget(notes);
    column->addStretch(1);

    // The sheet is the receiver, so Qt drops the connection when the sheet is destroyed. The
    // direct call that follows fills the sheet for a report that is already there.
    connect(&m_model, &AISessionsModel::changed, this, &AISessionCoverageSheet::rebuild);
    rebuild();
}

// Replaces all the report lines instead of updating them, in a fixed order: counts, checked roots,
// absent roots, then the reasons for partial results. Two checked roots, one absent root and a
// reached entry limit give 1 + 2 + 1 + 1 = 5 lines.
void AISessionCoverageSheet::rebuild() {
    // takeAt() gives the item to the caller and does not delete its widget, so both are deleted
    // here. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& report = m_model.report();
    // Without a report the old lines are already gone, so the sheet shows just its explanation and
    // notes.
    if (!report) {
        return;
    }
    const auto& c = report->coverage;
    auto line = [&](const QString& text, TextTone tone) {
        auto* label = makeLabel(text, tone, bodyFont(), this);
        label->setWordWrap(true);
        label->setProperty("coverageLine", true);
        m_lines->addWidget(label);
    };
    auto symbolLine = [&](const QString& symbol, const QString& text, TextTone tone) {
        auto* label = new SymbolTextLabel(symbol, text, tone, bodyFont(), true, this);
        label->setProperty("coverageLine", true);
        m_lines->addWidget(label);
    };
    line(qs(AISessionTexts::coverageCounts(c)), TextTone::ink);
    for (const auto& path : c.existingRoots) {
        symbolLine(QStringLiteral("checkmark.circle"),
                   QStringLiteral("Checked \u00B7 ") + qs(StorageLabels::location(path)),
                   TextTone::ink);
    }
    for (const auto& path : c.missingRoots) {
        symbolLine(QStringLiteral("minus.circle"),
                   QStringLiteral("Not present \u00B7 ") + qs(StorageLabels::location(path)),
                   TextTone::secondary);
    }
    // The four conditions from here on are independent, so several reasons for partial results can
    // appear together.
    if (c.entryLimitReached) {
        symbolLine(QStringLiteral("exclamationmark.triangle"),
                   QStringLiteral("The directory-entry limit was reached. Results are partial."),
                   TextTone::yellow);
    }
    if (c.sessionLimitReached) {
        symbolLine(QStringLiteral("exclamationmark.triangle"),
                   QStringLiteral(
                       "The transcript-file result limit was reached. Results are partial."),
                   TextTone::yellow);
    }
    if (c.unreadableCount >= 1) {
        line(QStringLiteral(
                 "Some filesystem entries could not be inspected, so results are partial."),
             TextTone::yellow);
    }
    if (c.skippedLinks >= 1) {
        line(QStringLiteral("Symlink entries were skipped, so results are partial."),
             TextTone::yellow);
    }
    // Comes after the lines are made, so the new labels are already in the sheet when the theme is
    // applied.
    StorageTheme::apply(this);
}

// Returns the texts in display order. The list is empty while there is no report; otherwise it
// starts with the counts.
QStringList AISessionCoverageSheet::reportLines() const {
    QStringList lines;
    for (int i = 0; i < m_lines->count(); ++i) {
        QWidget* widget = m_lines->itemAt(i)->widget();
        // The two branches match the two kinds of widget that rebuild() adds: plain labels and
        // labels with a symbol. For the latter the text comes without the symbol's name.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            lines << label->text();
        } else if (auto* tinted = qobject_cast<SymbolTextLabel*>(widget)) {
            lines << tinted->text();
        }
    }
    return lines;
}

}  // namespace zizarer
