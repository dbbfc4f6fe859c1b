// SPDX-License-Identifier: MIT
#include "pages/git/GitWorktreeReviewSheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/git/GitWorktreeReviewModel.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

// The sheet's width stays fixed; its height follows its wrapped content.
void fitHeight(QDialog* sheet) {
    QLayout* layout = sheet->layout();
    // Applies pending layout changes first, so that the height is measured from the widgets as
    // they are now shown or hidden.
    layout->activate();
    // Wrapped labels get taller as they get narrower, so the height is asked for the sheet's fixed
    // width. Of its 620 pixels, the margins of 28 on each side leave 564 for the content.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    sheet->setFixedHeight(height);
}

// A present 0 reads "0"; `missing` stands in only when there is no value, so an unknown count
// never looks like none.
QString count(const std::optional<int64_t>& value, const char* missing) {
    return value ? QString::number(*value) : QString::fromUtf8(missing);
}

}  // namespace

// Makes the widgets once, with the parts for progress, details, removal and message each shown or
// hidden as a whole by refresh(). The first refresh() comes last because it touches nearly all of
// them. The model is kept by reference and must outlive the sheet.
GitWorktreeReviewSheet::GitWorktreeReviewSheet(GitWorktreeReviewModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("git-worktree-sheet"));
    setWindowTitle(QStringLiteral("Review Git worktree"));
    setAccessibleName(QStringLiteral("Review Git worktree"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(620);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addWidget(makeLabel(QStringLiteral("Review Git worktree"), TextTone::ink,
                                sans(17, quovary::QVFontWeight::semibold), this));

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("git-worktree-progress"));
    auto* progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(m_progress);
    // An empty range makes the bar a busy indicator, as there is no known amount of work to
    // measure.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 5);
    bar->setAccessibleName(QStringLiteral("Checking Git and current files…"));
    progress->addWidget(bar);
    progress->addWidget(makeLabel(QStringLiteral("Checking Git and current files…"), TextTone::ink, projectCallout(),
                                  m_progress));
    progress->addStretch(1);
    column->addWidget(m_progress);

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("git-worktree-details"));
    // This layout holds nothing but what rebuildDetails() puts there, so clearing it leaves the
    // rest of the sheet alone.
    m_detailsLayout = new QVBoxLayout(m_details);
    m_detailsLayout->setContentsMargins(0, 0, 0, 0);
    m_detailsLayout->setSpacing(16);
    column->addWidget(m_details);

    m_removal = new QWidget(this);
    auto* removal = new QVBoxLayout(m_removal);
    removal->setContentsMargins(0, 0, 0, 0);
    removal->setSpacing(16);
    removal->addWidget(
        makeWrappingLabel(QString::fromUtf8(kWarning), TextTone::yellow, projectCallout(), m_removal));
    m_acknowledgement = new QCheckBox(QStringLiteral("I reviewed this checkout and its ignored files"), m_removal);
    m_acknowledgement->setObjectName(QStringLiteral("git-worktree-acknowledgement"));
    removal->addWidget(m_acknowledgement);
    m_remove = new StorageButton(QStringLiteral("Move Worktree to Trash…"), QString(), QStringLiteral("trash"), false,
                                 m_removal);
    m_remove->setObjectName(QStringLiteral("git-worktree-remove"));
    // The click only opens the confirmation; the model's remove() is called from there.
    connect(m_remove, &QAbstractButton::clicked, this, &GitWorktreeReviewSheet::confirmRemoval);
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(m_remove);
    removeRow->addStretch(1);
    removal->addLayout(removeRow);
    column->addWidget(m_removal);

    m_message = makeWrappingLabel(QString(), TextTone::ink, projectCallout(), this, true);
    m_message->setObjectName(QStringLiteral("git-worktree-message"));
    column->addWidget(m_message);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_done = new StorageButton(QStringLiteral("Done"), QString(), QString(), false, this);
    m_done->setObjectName(QStringLiteral("git-worktree-done"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one while the focus is elsewhere, such as on the checkbox.
    m_done->setAutoDefault(false);
    m_remove->setAutoDefault(false);
    // Does not close the sheet itself. Once the model no longer presents a review,
    // GitWorktreeView::followReview() accepts the sheet and deletes it.
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_model.close(); });
    bottom->addWidget(m_done);
    column->addLayout(bottom);

    connect(m_acknowledgement, &QCheckBox::toggled, this, &GitWorktreeReviewSheet::refresh);
    connect(&m_model, &GitWorktreeReviewModel::changed, this, &GitWorktreeReviewSheet::refresh);
    refresh();
}

void GitWorktreeReviewSheet::rebuildDetails() {
    // The details are built afresh in a body of their own.
    clearLayout(m_detailsLayout);
    const auto& review = m_model.review();
    // Without a review the layout stays empty, and refresh() hides the details.
    if (!review) {
        return;
    }
    auto* body = new QWidget(m_details);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_detailsLayout->addWidget(body);
    auto* path = makeWrappingLabel(qs(review->candidate.path), TextTone::ink, projectCallout(), body, true);
    path->setObjectName(QStringLiteral("git-worktree-path"));
    layout->addWidget(path);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    // Each absent value gets words of its own: no branch means a detached HEAD, and a missing
    // ahead count may also mean that there is no upstream.
    const std::pair<const char*, QString> rows[] = {
        {"Repository", qs(review->commonDirectory)},
        {"Branch", review->branch ? qs(*review->branch) : QStringLiteral("Detached HEAD")},
        {"Changes", count(review->changedEntries, "Unknown")},
        {"Ahead of upstream", count(review->aheadOfUpstream, "Unknown / no upstream")},
        {"Commits only here", count(review->commitsOnlyHere, "Unknown")},
    };
    int row = 0;
    for (const auto& [label, value] : rows) {
        grid->addWidget(makeLabel(QString::fromUtf8(label), TextTone::secondary, projectCallout(), body), row, 0,
                        Qt::AlignTop);
        auto* text = makeWrappingLabel(value, TextTone::ink, projectCallout(), body, true);
        // Numbered from 0 in the order of the table above, so "git-worktree-row-2" is the value of
        // "Changes".
        text->setObjectName(QStringLiteral("git-worktree-row-") + QString::number(row));
        // Carries the label along, for example "Branch: Detached HEAD", since the value alone does
        // not say what it describes.
        text->setAccessibleName(QString::fromUtf8(label) + QStringLiteral(": ") + value);
        grid->addWidget(text, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // One line per blocker, all with the same object name. Whether removal is offered rests on
    // canRemove() in refresh(), not on these lines.
    for (const auto& blocker : review->removalBlockers) {
        auto* line = makeWrappingLabel(qs(blocker), TextTone::yellow, projectCallout(), body);
        line->setObjectName(QStringLiteral("git-worktree-blocker"));
        layout->addWidget(line);
    }
    // The sheet's owner applies the tones once, before opening it; labels made by a later rebuild
    // need it done here.
    refreshTextTones(body);
}

// Brings the whole sheet in line with the model. It runs on every model change and on every tick
// of the acknowledgement, so it must give the same result when run again with nothing changed.
void GitWorktreeReviewSheet::refresh() {
    const bool working = m_model.working();
    const auto& review = m_model.review();
    m_progress->setVisible(working);
    rebuildDetails();
    m_details->setVisible(review.has_value());
    m_removal->setVisible(review && review->canRemove());
    // Needs both the tick and an idle model; a step that starts after the tick disables the button
    // again.
    m_remove->setEnabled(m_acknowledgement->isChecked() && !working);
    const auto& message = m_model.message();
    m_message->setVisible(message.has_value());
    m_message->setText(message ? qs(*message) : QString());
    m_done->setEnabled(!working);
    // Last, because the visibility and texts set above decide the height.
    fitHeight(this);
}

void GitWorktreeReviewSheet::confirmRemoval() {
    // Checked here as well as through the button's state, because this method is public. An open
    // confirmation also stops a second one.
    if (!m_acknowledgement->isChecked() || m_model.working() || m_confirmation) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Move this Git worktree to the Trash?"),
                                QStringLiteral("Move this Git worktree to the Trash?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("git-worktree-confirmation"));
    box->setInformativeText(QStringLiteral("Git status, commit reachability, active use and the exact reviewed files "
                                           "are checked again first. Nothing is forced."));
    QPushButton* move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("git-worktree-confirm-move"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Enter and Esc both land on Cancel, so moving the worktree takes a deliberate choice of the
    // other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // Deleting the box on close also clears m_confirmation, a QPointer, which lets the user ask
    // again after cancelling.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, move](QAbstractButton* clicked) {
        // The model checks again that a removal may start.
        if (clicked == move) {
            m_model.remove();
        }
    });
    // open() returns at once, so the box is remembered here and the answer arrives through
    // buttonClicked.
    m_confirmation = box;
    box->open();
}

// Does not pass the event to QDialog, so the window's close button leaves both the sheet and the
// review as they are.
void GitWorktreeReviewSheet::closeEvent(QCloseEvent* event) {
    // Only "Done" ends the review; the owner closing the window is not it.
    event->ignore();
}

}  // namespace zizarer
