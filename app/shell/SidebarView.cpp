// SPDX-License-Identifier: MIT
#include "shell/SidebarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/ScanStorageAccounting.h"
#include "model/StorageLabels.h"
#include "pages/common/UiText.h"
#include "pages/common/AppColors.h"
#include "pages/common/BrandMark.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/TextTone.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"
#include "shell/ShellRules.h"
#include "shell/SkippedItemsSheet.h"
#include "shell/WorkspaceOpening.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;
using quovary::QVFonts;

// A small text button (the skipped-entries details).
class LinkButton : public QAbstractButton {
public:
    explicit LinkButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(sans(11));
    }
    // The 4 extra pixels of width are the 2 on each side that paintEvent() leaves free around the
    // text; the two must change together.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(isDown() ? Tints::secondaryText() : AppColors::mint());
        painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            painter.setPen(QPen(AppColors::mint(), 1, Qt::DotLine));
            // Drawn one pixel short on the right and bottom, because a one-pixel outline of the
            // full rectangle would fall outside the widget there.
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
};

}  // namespace

// --- SidebarRow ---

SidebarRow::SidebarRow(Workspace workspace, QWidget* parent) : QAbstractButton(parent), m_workspace(workspace) {
    // Built from the raw value and not from the title, so rewording a title leaves the object name
    // alone.
    setObjectName(QStringLiteral("workspace-") + qs(rawValue(workspace)));
    setText(qs(title(workspace)).toLower());
    // The row shows its title in lower case; screen readers get it in its original case.
    setAccessibleName(qs(title(workspace)));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A click never toggles the row. Its highlight comes only from setState(), so it follows the
    // model and not the mouse.
    setCheckable(false);
    setFont(sans(13));
    setMinimumHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the whole state at once and returns early when nothing changed, so refresh() may call it
// for every row as often as it likes without causing repaints.
void SidebarRow::setState(bool highlighted, bool dimmed, int64_t count) {
    if (highlighted == m_highlighted && dimmed == m_dimmed && count == m_count) {
        return;
    }
    m_highlighted = highlighted;
    m_dimmed = dimmed;
    m_count = count;
    // The help text can depend on dimming, so it is worked out again with each change of state.
    setToolTip(qs(rowHelp(m_workspace, dimmed)));
    // Screen readers hear the selection through the description.
    setAccessibleDescription(highlighted ? QStringLiteral("Selected") : QString());
    update();
}

QSize SidebarRow::sizeHint() const { return {180, 38}; }

void SidebarRow::keyPressEvent(QKeyEvent* event) {
    // The Enter key of the keypad arrives with KeypadModifier, which is masked out here. With
    // Ctrl, Shift or Alt held, the key goes to the base class instead.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Paints the row from left to right in fixed columns: a margin of 10, an icon column of 20, a gap
// of 8, then the title, and the count at the right edge if there is one.
void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor mint = AppColors::mint();
    if (m_highlighted) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, quovary::qvOpacity(mint, 0.11));
    }
    if (hasFocus()) {
        painter.setPen(QPen(quovary::qvOpacity(mint, 0.8), 1.5));
        // Inset by one pixel so that the 1.5 pixel line, which reaches 0.75 outwards, stays inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
    // Dimming only changes the colour of icon and text; the row stays enabled and can still be
    // clicked.
    const QColor ink = m_dimmed ? Tints::secondaryText() : AppColors::ink();
    const int iconSize = 16;
    // Centres the icon in its column and in the row: at a height of 38 it starts at x = 10 + 2 =
    // 12 and y = (38 - 16) / 2 = 11.
    quovary::QVIcons::paint(&painter, QRectF(10 + (20 - iconSize) / 2.0, (height() - iconSize) / 2.0, iconSize, iconSize),
                            qs(zizarer::icon(m_workspace)), ink);
    painter.setFont(font());
    painter.setPen(ink);
    // The right limit of the title; a count moves it left.
    int right = width() - 10;
    if (m_workspace == Workspace::cleanup && m_count > 0) {
        const QString count = QString::number(m_count);
        const int countWidth = QFontMetrics(font()).horizontalAdvance(count);
        painter.drawText(QRect(right - countWidth, 0, countWidth, height()), Qt::AlignVCenter | Qt::AlignRight, count);
        right -= countWidth + 8;
    }
    // The title starts at 10 + 20 + 8 = 38 and ends at `right`. In a row 180 wide that is 170 - 38
    // = 132 pixels; a count 14 wide moves `right` to 148 and leaves 110.
    const QRect textRect(10 + 20 + 8, 0, right - 38, height());
    // A title that does not fit ends in an ellipsis instead of running into the count.
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
}

// --- SidebarView ---

SidebarView::SidebarView(ExplorerModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    // The view keeps a reference to the model, so the model must outlive it. Everything is built
    // once here; refresh() only changes texts, states and visibility.
    setObjectName(QStringLiteral("sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 14, 15, 16);
    column->setSpacing(12);

    // Header: the mark and the product name.
    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    auto* mark = new BrandMark(this);
    mark->setFixedSize(24, 24);
    header->addWidget(mark);
    QFont nameFont = QVFonts::font(QStringLiteral("Figtree"), 17, QVFontWeight::bold, false, QFont::SansSerif);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    header->addWidget(makeLabel(QStringLiteral("zizarer"), TextTone::ink, nameFont, this));
    header->addStretch(1);
    column->addLayout(header);

    // Scan buttons.
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    // The title is provisional: refresh() switches it between starting a first scan and a new one.
    m_scanButton = new StorageButton(QStringLiteral("start scan…"), QStringLiteral("Start Scan…"),
                                     QStringLiteral("internaldrive.fill"), true, this);
    m_scanButton->setFullWidth(true);
    m_scanButton->setFixedHeight(28);
    // The disk button only emits a signal and leaves the choice of a disk to whoever is connected,
    // while the folder button below calls the model itself.
    connect(m_scanButton, &QAbstractButton::clicked, this, &SidebarView::chooseDiskRequested);
    m_folderButton = new StorageButton(QStringLiteral("scan folder…"), QStringLiteral("Scan Folder…"),
                                       QStringLiteral("folder.badge.plus"), false, this);
    m_folderButton->setFullWidth(true);
    m_folderButton->setFixedHeight(28);
    connect(m_folderButton, &QAbstractButton::clicked, this, [this] { m_model.chooseFolder(std::nullopt); });
    buttons->addWidget(m_scanButton);
    buttons->addWidget(m_folderButton);
    column->addLayout(buttons);

    // Navigation rows in three groups.
    auto* list = new QVBoxLayout;
    list->setSpacing(5);
    for (const SidebarEntry& entry : sidebarEntries()) {
        if (!entry.heading.empty()) {
            // Compares with the exact heading text, so renaming that group's heading would lose
            // the extra gap above it.
            if (entry.heading == "TOOLS") {
                list->addSpacing(9);
            }
            QFont headingFont = sans(10, QVFontWeight::semibold);
            // Shown in lower case, with the original spelling kept as the accessible name below.
            auto* heading = makeLabel(qs(entry.heading).toLower(), TextTone::secondary, headingFont, this);
            heading->setContentsMargins(10, 4, 10, 4);
            heading->setAccessibleName(qs(entry.heading));
            list->addWidget(heading);
        }
        auto* row = new SidebarRow(entry.workspace, this);
        // The workspace is copied into the lambda because `entry` does not outlast the loop.
        connect(row, &QAbstractButton::clicked, this, [this, workspace = entry.workspace] { select(workspace); });
        // Qt's parent owns the row; m_rows only lists it for row() and refresh().
        m_rows.push_back(row);
        list->addWidget(row);
    }
    column->addLayout(list);
    // Takes up the spare height, which pushes the scan summary and the settings to the bottom; the
    // fixed 12 pixels after it remain when there is none to spare.
    column->addStretch(1);
    column->addSpacing(12);

    // The loaded scan's summary.
    m_scanBlock = new QWidget(this);
    auto* block = new QVBoxLayout(m_scanBlock);
    block->setContentsMargins(0, 0, 0, 12);
    block->setSpacing(7);
    QFont captionFont = sans(10, QVFontWeight::semibold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    auto* caption = makeLabel(QStringLiteral("current scan"), TextTone::secondary, captionFont, m_scanBlock);
    caption->setAccessibleName(QStringLiteral("CURRENT SCAN"));
    block->addWidget(caption);
    m_rootName = makeLabel(QString(), TextTone::ink, sans(12), m_scanBlock);
    block->addWidget(m_rootName);
    m_sizeLine = makeLabel(QString(), TextTone::ink, sans(12), m_scanBlock);
    m_sizeLine->setWordWrap(true);
    block->addWidget(m_sizeLine);
    auto* skipped = new LinkButton(m_scanBlock);
    connect(skipped, &QAbstractButton::clicked, this, &SidebarView::showSkippedDetails);
    m_skippedButton = skipped;
    // Left alignment keeps the link at the width of its text, so the empty space beside it is not
    // clickable.
    block->addWidget(skipped, 0, Qt::AlignLeft);
    column->addWidget(m_scanBlock);

    // Settings and the footnote.
    auto* settings = new StorageButton(QStringLiteral("settings"), QStringLiteral("Settings"),
                                       QStringLiteral("gearshape"), false, this);
    settings->setObjectName(QStringLiteral("open-settings"));
    settings->setFullWidth(true);
    settings->setToolTip(QStringLiteral("Open Settings to manage excluded folders and update preferences (Ctrl+,)"));
    connect(settings, &QAbstractButton::clicked, this, &SidebarView::settingsRequested);
    column->addWidget(settings);
    auto* footnote =
        makeLabel(QStringLiteral("Nothing is removed until you review it."), TextTone::secondary, sans(11), this);
    footnote->setWordWrap(true);
    column->addWidget(footnote);

    // Must come last: it uses the buttons, the rows and the summary labels created above.
    refresh();
}

// Returns null for a workspace that has no row in the sidebar.
SidebarRow* SidebarView::row(Workspace workspace) const {
    for (SidebarRow* row : m_rows) {
        if (row->workspace() == workspace) {
            return row;
        }
    }
    return nullptr;
}

void SidebarView::select(Workspace workspace) {
    // While showWelcome is set, mainRegionContent() answers Explore with the introduction when the
    // application is not busy, so choosing that row would not lead to its content.
    m_model.setShowWelcome(false);
    openWorkspace(m_model, workspace);
}

void SidebarView::showSkippedDetails() {
    // Does nothing without a scan to describe, or while m_skippedSheet still refers to a sheet, so
    // repeated clicks do not stack sheets.
    if (!m_model.scan() || m_skippedSheet) {
        return;
    }
    // The top-level window is the parent, so the sheet belongs to the whole window and not to the
    // sidebar.
    m_skippedSheet = new SkippedItemsSheet(m_model, window());
    // open() returns at once and does not run an event loop of its own, so the sidebar can be
    // refreshed while the sheet is up.
    m_skippedSheet->open();
}

SkippedItemsSheet* SidebarView::skippedSheet() const { return m_skippedSheet.data(); }

// Brings the whole sidebar in line with the model's present state. It depends on nothing from
// earlier calls, so it can be repeated after any change.
void SidebarView::refresh() {
    const auto& scan = m_model.scan();
    const bool scanLoaded = scan != nullptr;
    const bool busy = m_model.busy();
    m_scanButton->setTitle(scanLoaded ? QStringLiteral("new scan…") : QStringLiteral("start scan…"),
                           scanLoaded ? QStringLiteral("New Scan…") : QStringLiteral("Start Scan…"));
    // Neither kind of scan can be started from here while the model is busy.
    m_scanButton->setEnabled(!busy);
    m_folderButton->setEnabled(!busy);

    // On Explore the storage section may light a row other than Explore's own, so the model's
    // workspace is not compared with the rows directly.
    const Workspace lit = highlightedWorkspace(m_model.workspace(), m_model.storageSection());
    const auto staged = static_cast<int64_t>(m_model.staged().size());
    for (SidebarRow* row : m_rows) {
        // Only the cleanup row receives the number of staged items. The others get 0, so a change
        // in that number does not repaint them.
        row->setState(row->workspace() == lit, isRowDimmed(row->workspace(), scanLoaded),
                      row->workspace() == Workspace::cleanup ? staged : 0);
    }

    // A scan without nodes has no root to describe, and nodes[0] below would be out of range.
    const bool showBlock = scanLoaded && scan->nodes.size() > 0;
    m_scanBlock->setVisible(showBlock);
    // The hidden labels keep their old texts; the next refresh that shows the block sets the name
    // and size again first thing.
    if (!showBlock) {
        return;
    }
    const diskcore::DiskNode& root = scan->nodes[0];
    // The label shows the name in its display form, and the tooltip gives the full path of the
    // scan's root.
    m_rootName->setText(qs(StorageLabels::component(root.name)));
    m_rootName->setToolTip(qs(scan->rootPath));
    // With accounting at hand the line gives the used and total capacity; without it, only the
    // allocated bytes of the root node, worded differently because that is not the usage of a
    // whole disk.
    if (const auto& accounting = m_model.scanStorageAccounting()) {
        const int64_t total = accounting->capacity.total;
        const int64_t used = accounting->capacity.used();
        m_sizeLine->setText(qs(diskcore::DiskFormat::bytes(used) + " used of " + diskcore::DiskFormat::bytes(total)));
    } else {
        m_sizeLine->setText(qs(diskcore::DiskFormat::bytes(root.allocatedBytes) + " attributed allocation"));
    }
    // With nothing skipped the link is hidden, so its text from an earlier scan does not show.
    m_skippedButton->setVisible(scan->skipped >= 1);
    if (scan->skipped >= 1) {
        m_skippedButton->setText(qs(LocaleFormat::grouped(scan->skipped) + " skipped · Details"));
        // The link's size hint is measured from its text, so a longer count needs more width from
        // the layout.
        m_skippedButton->updateGeometry();
    }
}

}  // namespace zizarer
