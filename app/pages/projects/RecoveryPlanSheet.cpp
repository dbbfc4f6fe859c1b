// SPDX-License-Identifier: MIT
#include "pages/projects/RecoveryPlanSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "pages/common/OutlineFrame.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Builds the dialog around a draft state that decides what may be saved or cleared. Edits and the
// checkbox write into that draft, and refresh() then sets the Save button from it. save() and
// clearPlan() both end in report(), which hands the artifact's id and the plan, or no plan, to the
// callback and closes unless the answer is a refusal. The widgets are filled before the signals
// are connected, so loading the saved text does not count as an edit.
RecoveryPlanSheet::RecoveryPlanSheet(ProjectPurgeRecoveryPlanState draft, const QString& artifactName,
                                     Report onReport, QWidget* parent)
    : QDialog(parent), m_draft(std::move(draft)), m_onReport(std::move(onReport)) {
    setObjectName(QStringLiteral("recovery-plan-sheet"));
    setWindowTitle(QStringLiteral("User-reviewed recovery plan"));
    setAccessibleName(QStringLiteral("User-reviewed recovery plan"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    column->addWidget(makeLabel(QStringLiteral("User-reviewed recovery plan"), TextTone::ink,
                                sans(24, quovary::QVFontWeight::semibold), this));
    auto* name = makeWrappingLabel(artifactName, TextTone::mint, projectHeadline(), this, true);
    name->setObjectName(QStringLiteral("recovery-plan-artifact"));
    column->addWidget(name);
    column->addWidget(makeWrappingLabel(
        QStringLiteral("Describe how you would recreate or restore this artifact, including the source and tools you "
                       "need. This records your review; it does not prove rebuildability or successful restoration."),
        TextTone::secondary, sans(13), this));

    auto* frame = new OutlineFrame({.radius = 10,
                                    .border = [] { return Tints::mint(); },
                                    .borderOpacity = 0.3,
                                    .fill = [] { return Tints::mint(); },
                                    .fillOpacity = 0.04},
                                   this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(frame);
    m_editor->setObjectName(QStringLiteral("recovery-plan-editor"));
    m_editor->setAccessibleName(QStringLiteral("Recovery plan"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the checkbox and buttons instead of typing a tab character into the plan.
    m_editor->setTabChangesFocus(true);
    // Viewport and editor both leave their background unfilled, so the faint mint fill of the
    // surrounding frame shows through.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->setFont(sans(13));
    m_editor->setMinimumHeight(130);
    m_editor->setPlainText(QString::fromStdString(m_draft.text()));
    frameLayout->addWidget(m_editor);
    column->addWidget(frame);

    m_acknowledgement =
        new QCheckBox(QStringLiteral("I reviewed this plan and accept responsibility for recovery."), this);
    m_acknowledgement->setObjectName(QStringLiteral("recovery-plan-acknowledgement"));
    column->addWidget(m_acknowledgement);
    column->addWidget(makeWrappingLabel(QStringLiteral("Saving does not select or stage this artifact. Key, Git, "
                                                          "link and workspace modification protections still apply."),
                                           TextTone::secondary, projectCaption(), this));
    m_refusal = makeWrappingLabel(QString::fromUtf8(kNotSaved), TextTone::coral, projectCallout(), this);
    m_refusal->setObjectName(QStringLiteral("recovery-plan-refusal"));
    // Hidden from the start, so the height worked out at the end of the constructor leaves no room
    // for it; report() shows it and grows the sheet.
    m_refusal->hide();
    column->addWidget(m_refusal);

    auto* buttons = new QHBoxLayout;
    // The clear button exists only when the draft can be cleared at opening; otherwise m_clear
    // stays null, and users of clearButton() must allow for that.
    if (m_draft.canClear()) {
        m_clear = new StorageButton(QStringLiteral("clear saved plan"), QStringLiteral("Clear saved plan"), QString(),
                                    false, this);
        connect(m_clear, &QAbstractButton::clicked, this, &RecoveryPlanSheet::clearPlan);
        buttons->addWidget(m_clear);
    }
    buttons->addStretch(1);
    m_cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), QString(), false, this);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new StorageButton(QStringLiteral("save reviewed plan"), QStringLiteral("Save reviewed plan"), QString(),
                               true, this);
    connect(m_save, &QAbstractButton::clicked, this, &RecoveryPlanSheet::save);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    for (auto* button : {m_clear, m_cancel, m_save}) {
        if (button) {
            // Without this, Enter in a dialog could press one of the buttons, and so save, clear
            // or cancel unasked.
            button->setAutoDefault(false);
        }
    }

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.setText(m_editor->toPlainText().toStdString());
        // An edit takes back the acknowledgement, which applied to the earlier text. The blocker
        // keeps the toggled handler below from running, so the draft's review flag is whatever
        // setText() leaves, and refresh() runs once, after both changes.
        const QSignalBlocker quiet(m_acknowledgement);
        m_acknowledgement->setChecked(false);
        refresh();
    });
    connect(m_acknowledgement, &QCheckBox::toggled, this, [this](bool on) {
        m_draft.setOwnerReviewed(on);
        refresh();
    });
    refresh();
    // The wrapped labels make the height depend on the width, so it is computed for the fixed 520.
    resize(width(), column->hasHeightForWidth() ? column->totalHeightForWidth(520) : column->totalSizeHint().height());
}

void RecoveryPlanSheet::refresh() {
    m_save->setEnabled(m_draft.canSave());
}

void RecoveryPlanSheet::save() {
    // Checked again because this method is public and can be called without the button, whose
    // enabled state would otherwise be the only guard.
    if (m_draft.canSave()) {
        report(m_draft.trimmedText());
    }
}

void RecoveryPlanSheet::clearPlan() {
    if (m_draft.canClear()) {
        // No plan at all means clear, which the callback can tell apart from a plan with text.
        report(std::nullopt);
    }
}

void RecoveryPlanSheet::report(const std::optional<std::string>& plan) {
    // Without a callback the test fails at once and the sheet simply accepts. Recorded and dropped
    // both close it too; only refused returns early, with the editor and draft untouched so that
    // the owner can try again.
    if (m_onReport && m_onReport(m_draft.artifactID(), plan) == RecoveryPlanReport::refused) {
        m_refusal->show();
        resize(width(), layout()->totalHeightForWidth(width()));
        return;
    }
    accept();
}

}  // namespace zizarer
