// SPDX-License-Identifier: MIT
#include "pages/duplicates/DuplicateGroupInspector.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {
namespace {

// Shows one duplicate group, lets the user choose which copies to keep and passes the others to a
// stage or move callback. m_selection holds the choice; the checkboxes and the three keep buttons
// change it and then call refresh(), which writes the rows, the estimate and the button states
// from it. While refresh() runs, m_refreshing keeps its own checkbox changes from being taken for
// user input. The code here moves no files itself: stage() and move() only hand over the IDs
// selected for removal.
QString bytes(int64_t value) { return qs(diskcore::DiskFormat::bytes(value)); }

// A member row's rounded background: canvas at 40 % when kept, the warning
// yellow at 8 % when selected for cleanup.
class MemberFrame : public QWidget {
public:
    explicit MemberFrame(QWidget* parent) : QWidget(parent) {}
    // Read only when painting, so whoever changes it must also call update(), as refresh() does.
    bool kept = true;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = kept ? AppColors::canvas() : Tints::yellow();
        fill.setAlphaF(kept ? 0.4 : 0.08);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(path, fill);
    }
};

QLabel* iconLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(quovary::QVIcons::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace

// Makes line breaks and tabs in a file name visible, so that a name cannot look like two separate
// lines: a name with a line feed between "a" and "b" reads a↵b. For display only; the result is no
// longer a usable path.
QString DuplicateGroupInspector::displayPath(const QString& path) {
    QString shown = path;
    shown.replace(QLatin1Char('\n'), QChar(0x21B5));
    shown.replace(QLatin1Char('\r'), QChar(0x21B5));
    shown.replace(QLatin1Char('\t'), QChar(0x21E5));
    return shown;
}

// The ID doubles as the index into scan.nodes, so it must come from this same scan.
QString DuplicateGroupInspector::sizeLine(const diskcore::ScanResult& scan, int64_t id) {
    const auto& node = scan.nodes[static_cast<size_t>(id)];
    QString line = QStringLiteral("Logical ") + bytes(node.logicalBytes) + QStringLiteral(" · Allocated ") +
                   bytes(node.allocatedBytes);
    for (const auto& detail : scan.allocationDetails()) {
        // A file with a link count of 2 gets the note, and so does one with a count of 1 that is
        // marked as sharing storage. The loop stops at the first match, so the note appears once
        // at most.
        if (detail.nodeID == id && (detail.sharesStorage || detail.linkCount > 1)) {
            line += QStringLiteral(" · shares storage");
            break;
        }
    }
    return line;
}

// The selection is built from the members m_group and m_scan, not from the parameters, which have
// been moved from by then. Members are initialized in the order the class declares them, so those
// two must stay declared before m_selection.
DuplicateGroupInspector::DuplicateGroupInspector(diskcore::SharedScan scan, diskcore::DuplicateGroup group,
                                                 DuplicateIDsAction onStage, DuplicateIDsAction onMove,
                                                 QWidget* parent)
    : QWidget(parent),
      m_scan(std::move(scan)),
      m_group(std::move(group)),
      m_onStage(std::move(onStage)),
      m_onMove(std::move(onMove)),
      m_selection(m_group, *m_scan) {
    setObjectName(QStringLiteral("duplicate-group-inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    column->addWidget(makeLabel(QStringLiteral("Choose copies to keep"), TextTone::ink,
                                sans(17, quovary::QVFontWeight::semibold), this));
    auto* proof = new QHBoxLayout;
    proof->setSpacing(6);
    proof->addWidget(iconLabel(QStringLiteral("checkmark.shield"), Tints::mint(), 13, this));
    proof->addWidget(
        makeLabel(QStringLiteral("Full content SHA-256 + exact byte comparison"), TextTone::mint, sans(12), this));
    proof->addStretch(1);
    column->addLayout(proof);
    auto* caption = makeLabel(
        QStringLiteral("Keep at least one copy. All copies start kept; uncheck Keep to select a copy for cleanup."),
        TextTone::secondary, sans(12), this);
    caption->setWordWrap(true);
    column->addWidget(caption);

    auto* choices = new QHBoxLayout;
    choices->setSpacing(8);
    // Pairs each title with the method it calls, so one loop can make and connect the three
    // buttons.
    const std::pair<const char*, void (DuplicateGroupInspector::*)()> buttons[] = {
        {"Keep newest", &DuplicateGroupInspector::keepNewest},
        {"Keep oldest", &DuplicateGroupInspector::keepOldest},
        {"Keep all", &DuplicateGroupInspector::keepAll}};
    for (const auto& [title, action] : buttons) {
        auto* button = new StorageButton(QString::fromUtf8(title), QString(), QString(), false, this);
        connect(button, &QAbstractButton::clicked, this, action);
        choices->addWidget(button);
    }
    choices->addStretch(1);
    column->addLayout(choices);
    column->addWidget(new Divider(0.2, Qt::Horizontal, this));

    // A group that does not fit the scan gets a notice and no rows. m_rows then stays empty, and
    // refresh() and keepBox() simply find nothing to go through.
    if (m_selection.isValid()) {
        // Every copy in full: the rows take the height their texts need and
        // the page's group area scrolls, not a box of its own in here.
        auto* list = new QWidget(this);
        list->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        for (int64_t id : m_selection.memberIDs()) {
            const QString path = qs(m_scan->path(id));
            auto* frame = new MemberFrame(list);
            auto* row = new QHBoxLayout(frame);
            row->setContentsMargins(12, 12, 12, 12);
            row->setSpacing(12);
            row->setAlignment(Qt::AlignTop);
            auto* icon = new QLabel(frame);
            icon->setFixedSize(16, 16);
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(5);
            auto* pathLabel = makeLabel(displayPath(path), TextTone::ink, sans(13, quovary::QVFontWeight::medium), frame);
            pathLabel->setWordWrap(true);
            pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The tooltip has the path as it is, while the label shows the version with replaced
            // control characters.
            pathLabel->setToolTip(path);
            pathLabel->setMinimumWidth(80);
            texts->addWidget(pathLabel);
            texts->addWidget(makeLabel(sizeLine(*m_scan, id), TextTone::secondary, sans(11), frame));
            // The status text, the icon and the check mark are left blank here; refresh() fills
            // them at the end of the constructor.
            auto* status = makeLabel(QString(), TextTone::mint, sans(11), frame);
            texts->addWidget(status);
            row->addLayout(texts, 1);
            auto* keep = new QCheckBox(QStringLiteral("Keep"), frame);
            keep->setAccessibleName(QStringLiteral("Keep ") + path);
            // toggled also fires when refresh() calls setChecked(). Without the test, that would
            // call setKept() and start another refresh in the middle of the first.
            connect(keep, &QCheckBox::toggled, this, [this, id](bool on) {
                if (!m_refreshing) {
                    setKept(id, on);
                }
            });
            row->addWidget(keep, 0, Qt::AlignTop);
            rows->addWidget(frame);
            m_rows.push_back({id, frame, icon, status, keep});
        }
        column->addWidget(list);
        column->addStretch(1);
    } else {
        auto* notice = makeLabel(
            QStringLiteral("This group no longer matches the scan. Find duplicates again before staging."),
            TextTone::yellow, sans(13), this);
        notice->setWordWrap(true);
        column->addWidget(notice);
        column->addStretch(1);
    }

    // Without a move callback there is no button, which is why refresh() tests m_move before using
    // it.
    if (m_onMove) {
        m_move = new StorageButton(QStringLiteral("Review moving selected copies…"), QString(), QString(), false, this);
        connect(m_move, &QAbstractButton::clicked, this, &DuplicateGroupInspector::move);
        auto* moveRow = new QHBoxLayout;
        moveRow->addWidget(m_move);
        moveRow->addStretch(1);
        column->addLayout(moveRow);
    }
    column->addWidget(new Divider(0.2, Qt::Horizontal, this));

    // Kept as a member because resizeEvent() switches its direction between a row and a column.
    m_summary = new QBoxLayout(QBoxLayout::LeftToRight);
    m_summary->setSpacing(16);
    auto* estimate = new QVBoxLayout;
    estimate->setSpacing(4);
    m_estimate = makeLabel(QString(), TextTone::ink, sans(24, quovary::QVFontWeight::semibold), this);
    QFont figure = m_estimate->font();
    figure.setStyleHint(QFont::Monospace);
    m_estimate->setFont(figure);
    m_count = makeLabel(QString(), TextTone::secondary, sans(11), this);
    estimate->addWidget(m_estimate);
    estimate->addWidget(m_count);
    m_summary->addLayout(estimate);
    m_summary->addStretch(1);
    m_stage = new StorageButton(QStringLiteral("stage other copies"), QStringLiteral("Stage other copies"), QString(),
                                true, this);
    m_stage->setToolTip(QStringLiteral("Send only the selected copies to cleanup review. Files are not moved by this "
                                       "action."));
    connect(m_stage, &QAbstractButton::clicked, this, &DuplicateGroupInspector::stage);
    m_summary->addWidget(m_stage, 0, Qt::AlignVCenter);
    column->addLayout(m_summary);
    auto* bound = makeLabel(QStringLiteral("Upper bound only. Reflinked copies can share blocks. Space is released "
                                           "only after Trash is emptied; reclaim is not guaranteed."),
                            TextTone::secondary, sans(11), this);
    bound->setWordWrap(true);
    column->addWidget(bound);
    // Has to come last: it writes to the estimate, count and stage widgets made just above.
    refresh();
}

// Refreshes even when the selection turns the change down, so that a checkbox the user has just
// toggled goes back to the real state. Returns whether the change was accepted.
bool DuplicateGroupInspector::setKept(int64_t id, bool kept) {
    const bool accepted = m_selection.setSurvivor(id, kept);
    refresh();
    return accepted;
}

void DuplicateGroupInspector::keepNewest() {
    // The last argument picks the end of the date order: true here for the newest, false in
    // keepOldest().
    m_selection.keepByDate(m_group, *m_scan, true);
    refresh();
}

void DuplicateGroupInspector::keepOldest() {
    m_selection.keepByDate(m_group, *m_scan, false);
    refresh();
}

void DuplicateGroupInspector::keepAll() {
    m_selection.keepAll();
    refresh();
}

void DuplicateGroupInspector::stage() {
    // Checked here as well as in the button's enabled state, because the method can also be
    // reached without the button. An empty callback makes it do nothing.
    if (m_selection.canAct() && m_onStage) {
        m_onStage(m_selection.removalIDs());
    }
}

void DuplicateGroupInspector::move() {
    if (m_selection.canAct() && m_onMove) {
        m_onMove(m_selection.removalIDs());
    }
}

// Returns null for an ID that has no row.
QCheckBox* DuplicateGroupInspector::keepBox(int64_t id) const {
    for (const Row& row : m_rows) {
        if (row.id == id) {
            return row.keep;
        }
    }
    return nullptr;
}

bool DuplicateGroupInspector::summaryIsSideBySide() const { return m_summary->direction() == QBoxLayout::LeftToRight; }

void DuplicateGroupInspector::refresh() {
    // Set for the whole pass. It also keeps the survivors referenced below from being changed by a
    // checkbox signal while the loop reads them.
    m_refreshing = true;
    const auto& survivors = m_selection.survivorIDs();
    for (const Row& row : m_rows) {
        const bool kept = survivors.contains(row.id);
        // The cast is valid because the constructor makes every row's frame as a MemberFrame.
        static_cast<MemberFrame*>(row.frame)->kept = kept;
        row.frame->update();
        row.icon->setPixmap(quovary::QVIcons::pixmap(kept ? QStringLiteral("doc") : QStringLiteral("tray.and.arrow.down"),
                                                     16, kept ? Tints::mint() : Tints::yellow(), devicePixelRatioF()));
        row.status->setText(kept ? QStringLiteral("Kept") : QStringLiteral("Selected for cleanup"));
        setTextTone(row.status, kept ? TextTone::mint : TextTone::yellow);
        row.keep->setChecked(kept);
        // Locks the box of the last kept copy. With three copies and two unchecked, the third
        // cannot be unchecked; checking another one makes two survivors and unlocks both.
        const bool onlyKept = kept && survivors.size() == 1;
        row.keep->setEnabled(!onlyKept);
        row.keep->setToolTip(onlyKept ? QStringLiteral("At least one copy must be kept")
                                      : QStringLiteral("Keep this copy out of cleanup"));
    }
    const auto bound = m_selection.allocatedUpperBound();
    // The bound may be missing, and then a word is shown in place of a misleading zero.
    m_estimate->setText(bound ? bytes(*bound) : QStringLiteral("Unavailable"));
    m_count->setText(QStringLiteral("Allocated upper bound · ") +
                     QString::number(static_cast<qlonglong>(m_selection.removalIDs().size())) +
                     QStringLiteral(" selected for cleanup"));
    m_stage->setEnabled(m_selection.canAct());
    if (m_move) {
        m_move->setEnabled(m_selection.canAct());
    }
    m_refreshing = false;
}

void DuplicateGroupInspector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Side by side while the estimate, 16 points and the button fit.
    const int needed = 36 + m_estimate->sizeHint().width() + 16 + m_stage->sizeHint().width() +
                       std::max(0, m_count->sizeHint().width() - m_estimate->sizeHint().width());
    m_summary->setDirection(width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_summary->setSpacing(width() >= needed ? 16 : 12);
}

void DuplicateGroupInspector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of half a pixel keeps the border, which is 1 wide and centred on the path, inside
    // the widget instead of cutting off its outer half.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = AppColors::ink();
    fill.setAlphaF(0.035);
    painter.fillPath(path, fill);
    QColor border = Tints::mint();
    border.setAlphaF(0.18);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

}  // namespace zizarer
