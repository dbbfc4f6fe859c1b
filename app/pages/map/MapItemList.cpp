// SPDX-License-Identifier: MIT
#include "pages/common/UiText.h"
#include "pages/map/MapItemList.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <QStyledItemDelegate>

#include "model/ExplorerModel.h"
#include "pages/common/ExplorerInput.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
#include "pages/common/Tints.h"
#include "pages/map/MapTexts.h"

namespace zizarer {

namespace {

// Lists storage nodes as two-line rows and keeps the list's current row in step with the
// explorer's selection. The delegate draws purely from the roles that MapItemListModel::data
// answers and never touches a node itself. Clicks and arrow moves write the explorer's selection;
// its change signal and model resets come back through followSelection, where m_following stops
// the move of the current row from being written out again. The view's own selection is off, so
// the tint depends on SelectedRole.
class MapItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height must stay the same for every row because the view is told that its items are
    // uniform. The 48 holds the name from 7 to 25 and the status from 26 to 42.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 48}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The painter is shared by the rows the view draws, so its pen, brush, font and hints are
        // put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (index.data(MapItemListModel::SelectedRole).toBool()) {
            QColor tint = Tints::electricBlue();
            tint.setAlphaF(0.2f);
            painter->fillRect(r, tint);
        }
        const QString name = index.data(Qt::DisplayRole).toString();
        const bool folder = index.data(MapItemListModel::IsDirectoryRole).toBool();
        // A folder is a filled square, a file an outlined one, in the name's colour.
        const QRectF mark(r.left() + 10, r.center().y() - 6, 12, 12);
        // The colour comes from the raw name in UserRole, not from the display text, so a change
        // in how names are shown does not change the mark.
        const QColor colour = Tints::forName(index.data(Qt::UserRole).toString().toStdString());
        if (folder) {
            painter->setBrush(colour);
            painter->setPen(Qt::NoPen);
        } else {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(colour, 1.5));
        }
        painter->drawRoundedRect(mark, 3, 3);
        QFont base = option.font;
        const QString size = index.data(MapItemListModel::SizeRole).toString();
        QFont sizeFont = base;
        // Reserves the size text plus room at its right: 22 for a folder, whose arrow stands
        // there, and 8 for a file. The name and status get what remains.
        const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size) + (folder ? 22 : 8);
        const int textLeft = r.left() + 32;
        const int textWidth = r.right() - sizeWidth - 12 - textLeft;
        painter->setFont(base);
        painter->setPen(AppColors::ink());
        // Elided in the middle, so a long name keeps both its beginning and its extension.
        painter->drawText(QRect(textLeft, r.top() + 7, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(name, Qt::ElideMiddle, textWidth));
        QFont caption = base;
        if (base.pointSizeF() > 0) {
            caption.setPointSizeF(base.pointSizeF() * 0.82);
        } else {
            caption.setPixelSize(std::max(1, static_cast<int>(std::lround(base.pixelSize() * 0.82))));
        }
        painter->setFont(caption);
        painter->setPen(Tints::secondaryText());
        painter->drawText(QRect(textLeft, r.top() + 26, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(MapItemListModel::StatusRole).toString(),
                                                            Qt::ElideRight, textWidth));
        painter->setFont(sizeFont);
        painter->setPen(AppColors::ink());
        // The extra room is taken off again, so the text box is 4 wider than the text in both
        // cases. For a size 50 wide, a folder reserves 72 and draws in 54, and a file reserves 58
        // and draws in 54.
        painter->drawText(QRect(r.right() - sizeWidth - 4, r.top(), sizeWidth - (folder ? 18 : 4), r.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        if (folder) {
            painter->setPen(QPen(Tints::secondaryText(), 1.5));
            const QPointF c(r.right() - 12, r.center().y());
            painter->drawLine(c + QPointF(-3, -5), c);
            painter->drawLine(c, c + QPointF(-3, 5));
        }
        painter->setPen(QPen(QColor(128, 128, 128, 50), 1));
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

}  // namespace

MapItemListModel::MapItemListModel(ExplorerModel& model, Source source, QObject* parent)
    : LazyNodeRows(std::move(source), parent), m_model(model) {}

QVariant MapItemListModel::data(const QModelIndex& index, int role) const {
    const diskcore::DiskNode* n = node(index.row());
    // A row without a node yields an empty value for every role, so callers need no check of their
    // own.
    if (!n) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return qs(StorageLabels::component(n->name));
    // Converted with its explicit length, so the name need not end in a null byte.
    case Qt::UserRole: return QString::fromUtf8(n->name.data(), static_cast<qsizetype>(n->name.size()));
    case StatusRole: return qs(MapTexts::itemStatus(m_model, *n));
    case SizeRole: return qs(m_model.itemSizeDescription(*n));
    case IsDirectoryRole: return n->isDirectory;
    case NodeIdRole: return QVariant::fromValue<qlonglong>(n->id);
    // Compared with the explorer's selection on each read rather than stored, so a change of
    // selection needs a repaint but no change to the rows.
    case SelectedRole: return m_model.selected() && *m_model.selected() == n->id;
    case Qt::ToolTipRole:
        return qs(StorageLabels::component(n->name) + " · " + StorageLabels::size(*n, m_model.allocated(), false) +
                  (m_model.allocated() ? " attributed allocation" : " logical"));
    case Qt::AccessibleDescriptionRole:
        return qs(m_model.itemSizeDescription(*n) + " · " + MapTexts::itemStatus(m_model, *n));
    default: return {};
    }
}

MapItemList::MapItemList(ExplorerModel& model, MapItemListModel::Source source, QWidget* parent)
    : QListView(parent), m_model(model), m_rows(new MapItemListModel(model, std::move(source), this)) {
    setModel(m_rows);
    setItemDelegate(new MapItemDelegate(this));
    // Lets the view measure one row and reuse the result, which avoids asking every row for its
    // size in a long list.
    setUniformItemSizes(true);
    // With selection off, clicks and arrow keys still move the current index, and that is what the
    // handlers below use.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Needed beside the currentChanged handler: clicking the row that is already current changes
    // no index, yet it should still select the node.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const auto* n = m_rows->node(index.row())) {
            m_model.setSelected(n->id);
        }
    });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto* n = m_rows->node(index.row())) {
            // The argument is a copy because n points into storage that may be replaced if the
            // list is rebuilt while open() runs.
            const diskcore::DiskNode copy = *n;
            m_model.open(copy);
        }
    });
    // The selection model is created by setModel, so this must come after it; setting another
    // model later would leave this connection on the old one. It turns arrow key moves into
    // selections.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        const auto* n = m_rows->node(index.row());
        // The comparison avoids writing a selection that already holds. An empty selection differs
        // from any id, so the first move is written.
        if (n && !m_following && m_model.selected() != n->id) {
            m_model.setSelected(n->id);
        }
    });
    connect(&m_model, &ExplorerModel::selectedChanged, this, &MapItemList::followSelection);
    // A reset drops the view's current index although the explorer's selection has not changed, so
    // the row has to be found again.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &MapItemList::followSelection);
    ExplorerInput::installListInput(m_model, this,
                                    {[this](int row) { return m_rows->node(row); },
                                     [this](int64_t id) { return m_rows->rowOf(id); }});
}

void MapItemList::followSelection() {
    const auto& selected = m_model.selected();
    // With no current row this asks for the node of row -1, so it relies on node() giving null
    // there. The early return below then spares the search in rowOf when the row is already right.
    const auto* current = m_rows->node(currentIndex().row());
    if (selected && current && current->id == *selected) {
        return;
    }
    const int row = selected ? m_rows->rowOf(*selected) : -1;
    // setCurrentIndex emits currentChanged before it returns, so the flag has to be set around
    // exactly this call. Without it, following the selection would run the handler that writes it.
    m_following = true;
    setCurrentIndex(row >= 0 ? m_rows->index(row) : QModelIndex());
    m_following = false;
}

}  // namespace zizarer
