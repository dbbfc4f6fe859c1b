// SPDX-License-Identifier: MIT
#include "pages/easyMove/EasyMoveView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/easyMove/EasyMoveHistoryList.h"

namespace zizarer {
namespace {

using Phase = diskcore::EasyMoveRecord::Phase;

// Makes the sheet's labels. Plain text keeps a file name with angle brackets from being read as
// markup, and word wrap lets long paths and messages grow downwards instead of widening the sheet.
QLabel* text(const QString& value, double size, std::function<QColor()> colour, QWidget* parent,
             bool selectable = false) {
    auto* label = new TintedLabel(value, std::move(colour), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sans(size));
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    return label;
}

// A caption above a path. The visible text is the form StorageLabels gives it; the full path stays
// available in the tooltip and, with the caption, in the accessible name.
QWidget* location(const QString& caption, const std::string& path, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(text(caption, 11, &Tints::secondaryText, box));
    auto* where = text(qs(StorageLabels::location(path)), 13, &AppColors::ink, box, true);
    where->setToolTip(qs(path));
    where->setAccessibleName(caption + QStringLiteral(": ") + qs(path));
    column->addWidget(where);
    return box;
}

std::string lastName(const std::string& path) { return std::string(diskcore::paths::lastComponent(path)); }

}  // namespace

// Only the two finished phases have labels of their own. Every other phase, such as that of a move
// which stopped halfway, is shown as recoverable.
QString EasyMoveView::stateLabel(Phase phase) {
    switch (phase) {
        case Phase::completed:
            return QStringLiteral("Linked");
        case Phase::restored:
            return QStringLiteral("Restored");
        default:
            return QStringLiteral("Recovery available");
    }
}

EasyMoveView::EasyMoveView(EasyMoveModel& model, std::function<void(const std::string&)> reveal, QWidget* parent)
    : QDialog(parent), m_model(model), m_reveal(std::move(reveal)), m_rebuild([this] { rebuild(); }) {
    setWindowTitle(QStringLiteral("Easy Move"));
    setObjectName(QStringLiteral("easy-move-sheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(540, 340);
    setMaximumSize(740, 700);
    resize(640, 560);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(28, 28, 28, 28);
    m_column->setSpacing(20);
    // Changes of the model lead to a rebuild from here on. The direct rebuild() below still fills
    // the sheet at once, whether or not reload() reports a change.
    m_rebuild.follow(&m_model, &EasyMoveModel::changed);
    m_model.reload();
    rebuild();
}

void EasyMoveView::refreshNow() { m_rebuild.now(); }

// Done, Escape and the window's close button all end here, so this one check keeps the sheet open
// during an operation. The model is told before the dialog closes.
void EasyMoveView::reject() {
    if (m_model.busy()) {
        return;  // a running operation keeps its sheet
    }
    m_model.setPresented(false);
    QDialog::reject();
}

// Clears the acknowledgement when another review takes the place of the one that was ticked. Going
// from {"plan:A"} to {"plan:B"}, or back to the history with its empty list, resets it; a rebuild
// for the same plan keeps it. The prefix tells a single move from a batch of one with the same id.
void EasyMoveView::trackReviewIdentity() {
    std::vector<std::string> ids;
    if (m_model.plan()) {
        ids.push_back("plan:" + m_model.plan()->id.text());
    }
    for (const auto& plan : m_model.batchPlans()) {
        ids.push_back(plan.id.text());
    }
    // The first call has nothing to compare with and only records the ids.
    if (m_reviewSeen && ids != m_reviewIds) {
        m_acknowledged = false;
    }
    m_reviewSeen = true;
    m_reviewIds = std::move(ids);
}

// Replaces the whole content with widgets made from the model's current state, so no widget has to
// be updated in place. What must survive is kept outside the content: the acknowledgement, the
// history's scroll offset and the name of the focused control. The review's identity is checked
// first, because the check boxes and move buttons built below read m_acknowledged.
void EasyMoveView::rebuild() {
    trackReviewIdentity();
    QWidget* focused = focusWidget();
    // The focused widget itself will not survive, so its accessible name is noted to find its
    // successor. A control without a name cannot be found again.
    const QString focusName = focused ? focused->accessibleName() : QString();
    if (m_content) {
        // Deletion waits for the event loop, since a signal from one of these widgets may still be
        // running. Hiding it now keeps the old content from showing beside the new one until then.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    // A batch wins over a single plan, here and in the choice of the content below, so the title
    // for one move appears only when that review is shown.
    auto* title = text(m_model.plan() && m_model.batchPlans().empty() ? QStringLiteral("Review move")
                                                                       : QStringLiteral("Easy Move"),
                       20, &AppColors::ink, m_content);
    title->setFont(sans(20, quovary::QVFontWeight::semibold));
    titles->addWidget(title);
    titles->addWidget(text(QStringLiteral("Move to another drive. Keep the original path working."), 13,
                           &Tints::secondaryText, m_content));
    header->addLayout(titles, 1);
    auto* done = new StorageButton(QStringLiteral("Done"), {}, {}, false, m_content);
    done->setEnabled(!m_model.busy());
    connect(done, &QPushButton::clicked, this, [this] { reject(); });
    header->addWidget(done, 0, Qt::AlignTop);
    column->addLayout(header);

    // Exactly one of three contents is built: the batch, the single move or the history.
    // Discarding a review leads back to the history because neither kind of plan is left.
    if (!m_model.batchPlans().empty()) {
        column->addWidget(batchReview(), 1);
    } else if (m_model.plan()) {
        column->addWidget(moveReview(*m_model.plan()), 1);
    } else {
        column->addWidget(history(), 1);
    }
    if (m_model.status()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        if (m_model.busy()) {
            row->addWidget(text(QStringLiteral("…"), 13, &Tints::secondaryText, m_content));
        }
        row->addWidget(text(qs(*m_model.status()), 13, &Tints::secondaryText, m_content), 1);
        column->addLayout(row);
    }
    if (m_model.error()) {
        column->addWidget(text(qs(*m_model.error()), 13, &Tints::yellow, m_content, true));
    }
    // While an operation runs, Done is disabled and reject() returns early, so this button is the
    // way to end it from the sheet.
    if (m_model.busy()) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new StorageButton(QStringLiteral("Cancel operation"), {}, {}, false, m_content);
        connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancelOperation(); });
        row->addWidget(cancel);
        column->addLayout(row);
    }
    m_column->addWidget(m_content);
    if (!focusName.isEmpty()) {
        // Takes the first control with the noted name that accepts focus. In the history this
        // works only for rows that are already built, which is why the list builds the rows at its
        // old offset as soon as it is made.
        for (QWidget* w : m_content->findChildren<QWidget*>()) {
            if (w->accessibleName() == focusName && w->focusPolicy() != Qt::NoFocus) {
                w->setFocus();
                break;
            }
        }
    }
}

// Lists each copy's source and destination, then asks for one acknowledgement for the whole batch.
// The list scrolls within 300 pixels, so the check box and the buttons stay in reach however many
// copies there are.
QWidget* EasyMoveView::batchReview() {
    auto* box = new QWidget(m_content);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    const auto& plans = m_model.batchPlans();
    auto* headline = text(QStringLiteral("Review %1 duplicate copies").arg(plans.size()), 15, &AppColors::ink, box);
    headline->setFont(sans(15, quovary::QVFontWeight::semibold));
    column->addWidget(headline);
    column->addWidget(text(QStringLiteral("Moves these copies without keeping source links. Destinations include a scan "
                                          "identifier to avoid name collisions. Move history provides Restore."),
                           13, &Tints::secondaryText, box));
    auto* scroll = new QScrollArea(box);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(300);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(12);
    for (const auto& plan : plans) {
        rows->addWidget(text(qs(plan.source), 11, &AppColors::ink, list, true));
        rows->addWidget(text(QStringLiteral("→ ") + qs(plan.destination), 11, &Tints::secondaryText, list, true));
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    auto* acknowledge = new QCheckBox(QStringLiteral("I reviewed these moves and stopped tools using the files"), box);
    // The box is new after each rebuild and gets its tick back from m_acknowledged. This has to
    // happen before the connect below: restoring a tick would otherwise emit toggled and ask for
    // another rebuild every time.
    acknowledge->setChecked(m_acknowledged);
    connect(acknowledge, &QCheckBox::toggled, this, [this](bool on) {
        m_acknowledged = on;
        // The tick decides whether the move button is enabled, and the button takes its state only
        // when it is built.
        m_rebuild.schedule();
    });
    column->addWidget(acknowledge);
    auto* move = new StorageButton(QStringLiteral("Move Selected Copies"), {}, {}, false, box);
    move->setEnabled(m_acknowledged && !m_model.busy());
    connect(move, &QPushButton::clicked, this, [this] { m_model.confirmBatch(); });
    column->addWidget(move, 0, Qt::AlignLeft);
    auto* cancel = new StorageButton(QStringLiteral("Cancel Review"), {}, {}, false, box);
    cancel->setEnabled(!m_model.busy());
    connect(cancel, &QPushButton::clicked, this, [this] { m_model.discardReview(); });
    column->addWidget(cancel, 0, Qt::AlignLeft);
    return box;
}

// The plan belongs to the model and is read only while the widgets are built. The handlers below
// capture just the view, so none of them depends on this reference later.
QWidget* EasyMoveView::moveReview(const diskcore::EasyMovePlan& plan) {
    auto* box = new QWidget(m_content);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(location(QStringLiteral("From"), plan.source, box));
    column->addWidget(location(QStringLiteral("To"), plan.destination, box));
    auto* size = text(qs(diskcore::DiskFormat::bytes(plan.bytes)) + QStringLiteral(" · ") +
                          (plan.copyRequired ? QStringLiteral("Checksum-verified copy between volumes")
                                             : QStringLiteral("Same-volume move")),
                      15, &Tints::mint, box);
    size->setFont(sans(15, quovary::QVFontWeight::semibold));
    column->addWidget(size);
    auto* notes = new QVBoxLayout;
    notes->setSpacing(10);
    for (const char* note : {"A symbolic link at the original path points to the moved item.",
                             "Keep the destination drive connected whenever apps need this item.",
                             "Restore from this history to return the current contents and remove the link."}) {
        notes->addWidget(text(QString::fromUtf8(note), 13, &AppColors::ink, box));
    }
    column->addLayout(notes);
    // Shown only for a move within one volume, where the data stays on the same drive and no space
    // is gained there.
    if (!plan.copyRequired) {
        column->addWidget(text(QStringLiteral("This destination is on the same volume. Moving here does not reclaim "
                                              "space on that volume."),
                               13, &Tints::yellow, box));
    }
    column->addWidget(text(QStringLiteral("Back up important data first. Symlinks and special files inside folders, "
                                          "protected paths, installed apps and detected active files are refused. An "
                                          "idle app can still need its files later."),
                           11, &Tints::secondaryText, box));
    auto* acknowledge = new QCheckBox(QStringLiteral("I have quit apps and stopped builds that may use this item."), box);
    acknowledge->setChecked(m_acknowledged);
    // Locked during the operation, so the acknowledgement cannot change under a running move.
    acknowledge->setEnabled(!m_model.busy());
    connect(acknowledge, &QCheckBox::toggled, this, [this](bool on) {
        m_acknowledged = on;
        m_rebuild.schedule();
    });
    column->addWidget(acknowledge);
    auto* row = new QHBoxLayout;
    auto* back = new StorageButton(QStringLiteral("Back to History"), {}, {}, false, box);
    back->setEnabled(!m_model.busy());
    connect(back, &QPushButton::clicked, this, [this] { m_model.discardReview(); });
    row->addWidget(back);
    row->addStretch(1);
    auto* move = new StorageButton(QStringLiteral("Move and Leave Link"), {}, {}, true, box);
    // Needs both the acknowledgement and an idle model. Ticking the box and the start or end of an
    // operation each take effect here through a rebuild.
    move->setEnabled(m_acknowledged && !m_model.busy());
    connect(move, &QPushButton::clicked, this, [this] { m_model.confirmMove(); });
    row->addWidget(move);
    column->addLayout(row);
    column->addStretch(1);
    return box;
}

// The list of records, under the sentence naming the journal files it
// leaves out when there are any.
QWidget* EasyMoveView::history() {
    // Made with the content as its parent, so it can be returned directly. When there is a
    // sentence about unreadable files, the layout below moves it into the box under that sentence.
    QWidget* list = historyList();
    const std::string unreadable = m_model.unreadableSentence();
    if (unreadable.empty()) {
        return list;
    }
    auto* box = new QWidget(m_content);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(text(qs(unreadable), 11, &Tints::yellow, box, true));
    column->addWidget(list, 1);
    return box;
}

QWidget* EasyMoveView::historyList() {
    if (m_model.records().empty()) {
        auto* box = new QWidget(m_content);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(20);
        auto* empty = text(QStringLiteral("No moved items yet"), 15, &AppColors::ink, box);
        empty->setFont(sans(15, quovary::QVFontWeight::semibold));
        rows->addWidget(empty);
        rows->addWidget(text(QStringLiteral("Right-click a scanned file or folder and choose “Move to Another Drive…” "
                                            "to review a destination."),
                             13, &Tints::secondaryText, box));
        rows->addStretch(1);
        return box;
    }
    // Only the records on screen are built: a long history stays quick.
    auto* list = new EasyMoveHistoryList(m_model.records(), [this](const diskcore::EasyMoveRecord& record) {
        return recordRow(record);
    }, m_content);
    // The list takes the same 440 as its height until it has been laid out, so the rows built
    // early cover the largest view it can get here.
    list->setMaximumHeight(440);
    // Every rebuild makes a new list, which would start at the top; this takes it back to where
    // the user was.
    list->scrollToOffset(m_historyOffset);
    // The bar's value can change while the list is still being laid out. offset() then still gives
    // the position waited for, so reading it instead of the bar keeps the stored offset from being
    // overwritten with an interim value.
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, list] { m_historyOffset = list->offset(); });
    return list;
}

// A record's block with the divider below it, as one row of the history.
QWidget* EasyMoveView::recordRow(const diskcore::EasyMoveRecord& record) {
    // Has no parent on purpose of its two users: the list either deletes the row after measuring
    // it or hands it to the view with setIndexWidget, which then owns it.
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    // The list itself adds no spacing between rows. The 20 below the divider and the 20 above it
    // are part of the row, so they count in its measured height.
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(20);
    column->addWidget(recordBlock(record, row));
    column->addWidget(new Divider(0.2, Qt::Horizontal, row));
    return row;
}

QWidget* EasyMoveView::recordBlock(const diskcore::EasyMoveRecord& record, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    // The history list estimates a row's height from this spacing and from the message's font size
    // of 11. A change to either belongs in EasyMoveHistoryList.cpp too, or rows will shift when
    // they are built.
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* name = text(qs(lastName(record.plan.source)), 15, &AppColors::ink, box);
    name->setFont(sans(15, quovary::QVFontWeight::semibold));
    top->addWidget(name, 1);
    const bool linked = record.phase == Phase::completed;
    top->addWidget(text(stateLabel(record.phase), 11, linked ? &Tints::mint : &Tints::secondaryText, box));
    column->addLayout(top);
    column->addWidget(location(QStringLiteral("Original"), record.plan.source, box));
    column->addWidget(location(QStringLiteral("Destination"), record.plan.destination, box));
    if (record.message) {
        column->addWidget(text(qs(*record.message), 11, &Tints::yellow, box, true));
    }
    auto* controls = new QHBoxLayout;
    auto* reveal = new StorageButton(QStringLiteral("Reveal Destination"), {}, {}, false, box);
    // The path is copied into the handler, because the record is only a reference to an entry of
    // the list, which goes with the next rebuild.
    connect(reveal, &QPushButton::clicked, this, [this, path = record.plan.destination] {
        if (m_reveal) m_reveal(path);
    });
    controls->addWidget(reveal);
    // A restored record has nothing left to bring back. All others offer it, and the wording tells
    // a finished move from one that needs recovery.
    if (record.phase != Phase::restored) {
        auto* restore = new StorageButton(linked ? QStringLiteral("Restore…") : QStringLiteral("Recover / Restore…"),
                                          {}, {}, false, box);
        // Adds the item's name, so a screen reader can tell the rows' buttons apart and rebuild()
        // can return the focus to the right record.
        restore->setAccessibleName(restore->accessibleName() + QStringLiteral(" ") + qs(lastName(record.plan.source)));
        restore->setEnabled(!m_model.busy());
        connect(restore, &QPushButton::clicked, this, [this, record] { confirmRestore(record); });
        controls->addWidget(restore);
    }
    auto* paths = new StorageButton(QStringLiteral("Recovery Paths"), {}, {}, false, box);
    auto* menu = new QMenu(paths);
    giveMnemonics(menu);
    // One entry for each path the record gives, labelled with its last component; choosing it
    // reveals the full path, which the handler holds as a copy.
    for (const std::string& path : record.recoveryPaths()) {
        QAction* action = menu->addAction(qs(lastName(path)));
        action->setToolTip(qs(path));
        connect(action, &QAction::triggered, this, [this, path] {
            if (m_reveal) m_reveal(path);
        });
    }
    paths->setMenu(menu);
    controls->addWidget(paths);
    controls->addStretch(1);
    column->addLayout(controls);
    return box;
}

// Asks before restoring and does nothing on any answer but the restore button. exec() runs its own
// event loop, so the code after it waits for the answer while the model can go on reporting
// changes.
void EasyMoveView::confirmRestore(const diskcore::EasyMoveRecord& record) {
    QMessageBox box(this);
    box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Restore ") + qs(lastName(record.plan.source)) + QStringLiteral("?"));
    box.setInformativeText(QStringLiteral(
        "The destination’s current contents, including edits, return to the original location. Keep both drives "
        "connected and quit apps using this item. Enough free space is required when restoring between volumes."));
    QPushButton* restore = box.addButton(QStringLiteral("Restore to Original Location"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Return and Escape, so a stray key press does not start a restore.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == restore) {
        m_model.restore(record);
    }
}

}  // namespace zizarer
