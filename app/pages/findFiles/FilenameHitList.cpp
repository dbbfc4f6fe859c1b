// SPDX-License-Identifier: MIT
#include "pages/findFiles/FilenameHitList.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "model/StorageLabels.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

// Turns search hits into ready-made text rows and draws and drives them as a list. setHits copies
// what a row shows out of the scan once, so data just hands back stored strings and the delegate's
// paint formats no paths or sizes. The model keeps the scan next to the rows, because the row ids
// are indexes into that scan's nodes. The delegate's actionsRect is shared by painting and by the
// view's mouse handling, so the symbol and its click area stay together. Mouse, context menu and
// keyboard all end in actionsRequested with a row number and a global position.
void FilenameHitListModel::setHits(diskcore::SharedScan scan, const std::vector<FilenameSearchHit>& hits,
                                   bool allocated) {
    // Scan and rows change together between the begin and end of the reset, so views drop their
    // old indexes and never pair an old row with the new scan.
    beginResetModel();
    m_scan = std::move(scan);
    m_rows.clear();
    // Without a scan the ids mean nothing, so the list stays empty whatever hits were passed.
    if (m_scan) {
        const auto count = static_cast<int64_t>(m_scan->nodes.size());
        m_rows.reserve(hits.size());
        for (const FilenameSearchHit& hit : hits) {
            // With 5 nodes, ids 0 to 4 get a row while -1 and 5 are skipped. A row number can
            // therefore differ from the hit's position in `hits`; use nodeAt to get from a row to
            // its node.
            if (hit.id < 0 || hit.id >= count) {
                continue;
            }
            const diskcore::DiskNode& node = m_scan->nodes[static_cast<size_t>(hit.id)];
            Row row;
            row.id = hit.id;
            row.name = qs(node.name);
            const std::string path = m_scan->path(hit.id);
            row.path = qs(path);
            row.location = qs(StorageLabels::location(path));
            row.size = qs(StorageLabels::size(node, allocated, false));
            // The link test comes first, so a node flagged as both link and directory shows as a
            // link.
            row.symbol = node.isSymlink     ? QStringLiteral("link")
                         : node.isDirectory ? QStringLiteral("folder.fill")
                                            : QStringLiteral("doc.fill");
            m_rows.push_back(std::move(row));
        }
    }
    endResetModel();
}

// The list is flat: a valid parent is itself a row and has no children, hence 0.
int FilenameHitListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant FilenameHitListModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes past the end before the unchecked vector access below.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.name;
    case Qt::ToolTipRole: return row.path;
    case Qt::AccessibleTextRole: return row.name + QStringLiteral(", ") + row.location + QStringLiteral(", ") + row.size;
    case Qt::AccessibleDescriptionRole: return QStringLiteral("Actions for ") + row.name;
    case NodeRole: return QVariant::fromValue(row.id);
    case LocationRole: return row.location;
    case SizeRole: return row.size;
    case SymbolRole: return row.symbol;
    default: return {};
    }
}

// QRect::right() is left + width - 1, hence the + 1. A row from x 0 with width 300 has right 299,
// so the area starts at 266 and covers 266 to 299, which is 34 pixels.
QRect FilenameHitDelegate::actionsRect(const QRect& rect) {
    return QRect(rect.right() - kActionsWidth + 1, rect.top(), kActionsWidth, rect.height());
}

// The height is the same for all rows, which the view's setUniformItemSizes(true) relies on: it
// measures one item and applies that to the rest.
QSize FilenameHitDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

void FilenameHitDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect rect = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        QColor wash = Tints::mint();
        // A row both selected and hovered gets the stronger, selected wash.
        wash.setAlphaF(option.state & QStyle::State_Selected ? 0.14 : 0.07);
        painter->fillRect(rect, wash);
    }
    const QString name = index.data(Qt::DisplayRole).toString();
    const int centre = rect.center().y();
    quovary::QVIcons::paint(painter, QRectF(rect.left() + 4, centre - 10, 20, 20),
                            index.data(FilenameHitListModel::SymbolRole).toString(),
                            Tints::forName(name.toStdString()));
    const QFont sizeFont = sans(11);
    const QString size = index.data(FilenameHitListModel::SizeRole).toString();
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
    const QRect actions = actionsRect(rect);
    const int textLeft = rect.left() + 24 + 12;
    // The text column takes what the size and actions leave. In a row from 0 to 299 with a size
    // text 50 wide, actions start at 266, so textRight is 266 - 12 - 50 - 12 = 192; with textLeft
    // at 36 the name has 156 pixels before it is elided.
    const int textRight = actions.left() - 12 - sizeWidth - 12;
    const QFont nameFont = sans(13, quovary::QVFontWeight::medium);
    const QFont captionFont = sans(11);
    QFontMetrics nameMetrics(nameFont);
    QFontMetrics captionMetrics(captionFont);
    // Name, a gap of 4 and caption are centred as one block, so the pair sits level with the icon
    // and the size.
    const int blockHeight = nameMetrics.height() + 4 + captionMetrics.height();
    const int top = centre - blockHeight / 2;
    painter->setFont(nameFont);
    painter->setPen(textToneColor(TextTone::ink));
    painter->drawText(QRect(textLeft, top, textRight - textLeft, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(name, Qt::ElideRight, textRight - textLeft));
    painter->setFont(captionFont);
    painter->setPen(textToneColor(TextTone::secondary));
    // Elided in the middle, so both the start of the location and its last folders stay readable.
    painter->drawText(QRect(textLeft, top + nameMetrics.height() + 4, textRight - textLeft, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(FilenameHitListModel::LocationRole).toString(),
                                                Qt::ElideMiddle, textRight - textLeft));
    painter->setFont(sizeFont);
    painter->setPen(textToneColor(TextTone::ink));
    painter->drawText(QRect(actions.left() - 12 - sizeWidth, rect.top(), sizeWidth, rect.height()),
                      Qt::AlignRight | Qt::AlignVCenter, size);
    quovary::QVIcons::paint(painter, QRectF(actions.center().x() - 9, centre - 9, 18, 18),
                            QStringLiteral("ellipsis.circle"), textToneColor(TextTone::secondary));
    painter->restore();
}

FilenameHitListView::FilenameHitListView(QWidget* parent) : QListView(parent) {
    setItemDelegate(new FilenameHitDelegate(this));
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Matching files"));
}

void FilenameHitListView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left release on the actions symbol is consumed here, so QListView does not also emit
    // clicked for it. Releases elsewhere go to the base class.
    if (index.isValid() && event->button() == Qt::LeftButton &&
        FilenameHitDelegate::actionsRect(visualRect(index)).contains(event->position().toPoint())) {
        setCurrentIndex(index);
        emit actionsRequested(index.row(), event->globalPosition().toPoint());
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void FilenameHitListView::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard has no meaningful pointer position, so it applies to the
    // current row; a right click applies to the row under the pointer and makes it current.
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid()) {
        setCurrentIndex(index);
        emit actionsRequested(index.row(), event->globalPos());
    }
}

void FilenameHitListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        // visualRect is in viewport coordinates, so the viewport does the mapping; the menu opens
        // at the middle of the row.
        emit actionsRequested(currentIndex().row(), viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace zizarer
