// SPDX-License-Identifier: MIT
#include "pages/projects/ProjectLedgerView.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "diskcore/scan/DiskFormat.h"
#include "model/projects/ProjectPurgePageState.h"
#include "pages/common/AppColors.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/projects/ProjectLedgerAccessible.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace {

QColor withAlpha(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

constexpr int kCardGap = 8;

// The card inside a row's rectangle, the rows apart by kCardGap.
QRectF cardRect(const QRect& row) {
    // Half the gap goes above the card and half below. The extra 0.5 puts the 1-wide outline on
    // whole pixels: in rows 100 high, one outline ends at 96 and the next begins at 104, which
    // leaves exactly the gap of 8.
    return QRectF(row).adjusted(0.5, kCardGap / 2.0 + 0.5, -0.5, -kCardGap / 2.0 - 0.5);
}

// The footprint bar's track inside `card`: under the headline row and the
// two caption lines, 8 points apart.
QRectF footprintTrack(const QRectF& card) {
    // Repeats the vertical steps of Card::paint() and must change with them, because the bar's
    // accessible rectangle comes from here too. With a headline 18 high and captions of 14, the
    // track starts 18 + 8 + 2 * 22 = 70 below the inner top, where the painted rows end.
    const QRectF inner = card.adjusted(12, 12, -12, -12);
    const double headline = QFontMetricsF(projectHeadline()).height();
    const double caption = QFontMetricsF(projectCaption()).height();
    return QRectF(inner.left(), inner.top() + headline + 8 + 2 * (caption + 8), inner.width(), 4);
}

}  // namespace

// The rows: one per record in the ledger order.
class ProjectLedgerView::Rows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Keeps the pointers without copying, so both vectors must stay alive and in place until the
    // next reset() or follow(). An order must come with its records, since rowOf() reads the
    // record of each row unchecked.
    void reset(const std::vector<diskcore::ProjectPurgeRecord>* records, const std::vector<size_t>* order,
               std::optional<int64_t> focused) {
        beginResetModel();
        m_records = records;
        m_order = order;
        m_focused = focused;
        // Found once per reset, because every row's bar is drawn relative to it and searching all
        // records at each paint would be repeated work.
        m_largest = records ? largestProjectBytes(*records) : 0;
        endResetModel();
    }
    // Points at the same records and order in other storage (no reset).
    void follow(const std::vector<diskcore::ProjectPurgeRecord>* records, const std::vector<size_t>* order) {
        m_records = records;
        m_order = order;
        // An empty model has no last row, and index(-1) would not be a valid end for the signal.
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }
    void setFocused(std::optional<int64_t> focused) {
        m_focused = focused;
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A list has no rows below a row, so a valid parent gives 0; so does a model without an
        // order.
        return parent.isValid() || !m_order ? 0 : static_cast<int>(m_order->size());
    }
    const diskcore::ProjectPurgeRecord* record(int row) const {
        // Covers only the row. The entries of the order are used as they are, so each must be a
        // valid index into the records: with the order {2, 0, 1}, row 0 shows records[2].
        if (!m_records || !m_order || row < 0 || row >= rowCount()) {
            return nullptr;
        }
        return &(*m_records)[(*m_order)[static_cast<size_t>(row)]];
    }
    // An empty optional equals no id, so without a focused project no card is highlighted.
    bool isFocused(const diskcore::ProjectPurgeRecord& record) const { return m_focused == record.project.id; }
    int64_t largest() const { return m_largest; }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* r = record(index.row());
        if (!r) {
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
            return qs(r->project.name);
        // The same facts that the card paints, joined into one line; the accessible row gives it
        // as its name.
        case Qt::AccessibleTextRole:
            return qs(r->project.name + ", " + diskcore::DiskFormat::bytes(r->project.allocatedBytes) + ", " +
                      ProjectPurgeTexts::modifiedLabel(*r) + ", " + ProjectPurgeTexts::candidateLine(*r));
        case Qt::ToolTipRole:
            return qs(r->project.name);
        default:
            return {};
        }
    }

private:
    const std::vector<diskcore::ProjectPurgeRecord>* m_records = nullptr;
    const std::vector<size_t>* m_order = nullptr;
    std::optional<int64_t> m_focused;
    int64_t m_largest = 0;
};

// Paints one project card; only rows in view are painted.
class ProjectLedgerView::Card : public QStyledItemDelegate {
public:
    Card(Rows* rows, QObject* parent) : QStyledItemDelegate(parent), m_rows(rows) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // One fixed height for every row, which setUniformItemSizes() in the view depends on.
        return {option.rect.width(), ProjectPurgeLayout::kLedgerRowHeight};
    }

    // Paints from the record directly, not through the model's roles. Anything added to the height
    // here has to fit the fixed row height.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* record = m_rows->record(index.row());
        if (!record) {
            return;
        }
        // The view uses one painter for all rows, so pen, brush, font and render hint are put back
        // at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect(option.rect);
        const bool focused = m_rows->isFocused(*record);
        QPainterPath shape;
        shape.addRoundedRect(card, 10, 10);
        painter->fillPath(shape, focused ? withAlpha(Tints::mint(), 0.08) : AppColors::canvas());
        painter->setPen(QPen(withAlpha(Tints::mint(), focused ? 1.0 : 0.18), 1));
        painter->drawPath(shape);
        // Keyboard focus, shown as a dotted inner outline, is separate from the focused project,
        // shown by the stronger fill and border; a card can have either or both.
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(withAlpha(Tints::mint(), 0.6), 2, Qt::DotLine));
            painter->drawRoundedRect(card.adjusted(2, 2, -2, -2), 8, 8);
        }

        const QRectF inner = card.adjusted(12, 12, -12, -12);
        // Row 1: symbol, name, size.
        const QFont headline = projectHeadline();
        const QFontMetricsF headMetrics(headline);
        const double line = headMetrics.height();
        const QRectF first(inner.left(), inner.top(), inner.width(), line);
        painter->drawPixmap(QRectF(first.left(), first.top() + (line - 14) / 2, 14, 14).toRect(),
                            quovary::QVIcons::pixmap(QStringLiteral("folder"), 14, Tints::mint(),
                                                     painter->device()->devicePixelRatioF()));
        QFont sizeFont = sans(12);
        const QString size = qs(diskcore::DiskFormat::bytes(record->project.allocatedBytes));
        // The size is measured first because it is never shortened: the name gets what is left.
        const double sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(size);
        painter->setFont(sizeFont);
        painter->setPen(AppColors::ink());
        painter->drawText(QRectF(first.right() - sizeWidth, first.top(), sizeWidth, line),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        painter->setFont(headline);
        const double nameLeft = first.left() + 20;
        // With the row from 0 to 300 and a size 50 wide, the name starts at 20, after the 14-wide
        // symbol and a gap of 6, and has 300 - 50 - 4 - 20 = 226 before it is elided. In a very
        // narrow ledger the result would be negative, so it stops at 0.
        const double nameWidth = std::max(0.0, first.right() - sizeWidth - 4 - nameLeft);
        painter->drawText(QRectF(nameLeft, first.top(), nameWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                          headMetrics.elidedText(qs(record->project.name), Qt::ElideRight, nameWidth));

        // Rows 2 and 3: the modified label and the candidate line.
        const QFont captionFont = projectCaption();
        const QFontMetricsF captionMetrics(captionFont);
        painter->setFont(captionFont);
        painter->setPen(Tints::secondaryText());
        double top = first.bottom() + 8;
        for (const std::string& text :
             {ProjectPurgeTexts::modifiedLabel(*record), ProjectPurgeTexts::candidateLine(*record)}) {
            painter->drawText(QRectF(inner.left(), top, inner.width(), captionMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              captionMetrics.elidedText(qs(text), Qt::ElideRight, inner.width()));
            // Each caption moves down by its own height plus 8, the same step that
            // footprintTrack() counts twice.
            top += captionMetrics.height() + 8;
        }

        // Row 4: the footprint bar.
        const QRectF track = footprintTrack(card);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(Tints::mint(), 0.12));
        painter->drawRoundedRect(track, 2, 2);
        const double fraction = footprintFraction(*record, m_rows->largest());
        // At zero only the pale track is seen. Otherwise the filled part is a share of the track:
        // 0.25 of a track 276 wide gives 69.
        if (fraction > 0) {
            painter->setBrush(Tints::mint());
            painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, 4), 2, 2);
        }
        painter->restore();
    }

private:
    Rows* m_rows;
};

ProjectLedgerView::ProjectLedgerView(QWidget* parent) : QListView(parent), m_rows(new Rows(this)) {
    // Comes first so that the factory is ready before anything asks for this view's accessible
    // interface; Qt keeps the one it makes first.
    installProjectLedgerAccessibility();
    setObjectName(QStringLiteral("project-ledger"));
    setAccessibleName(QStringLiteral("Projects"));
    setModel(m_rows);
    setItemDelegate(new Card(m_rows, this));
    setFrameShape(QFrame::NoFrame);
    // Lets the view take one row's size for all instead of asking the delegate for each.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // No height until setRecords() knows the number of rows.
    setFixedHeight(0);
    // Turns a row into its project's id; a row that no longer has a record emits nothing. Mouse
    // clicks and activation share it, so listeners need only projectPressed.
    const auto press = [this](const QModelIndex& index) {
        if (auto id = projectAt(index.row())) {
            emit projectPressed(*id);
        }
    };
    connect(this, &QAbstractItemView::clicked, this, press);
    connect(this, &QAbstractItemView::activated, this, press);
}

void ProjectLedgerView::setRecords(const std::vector<diskcore::ProjectPurgeRecord>* records,
                                   const std::vector<size_t>* order, std::optional<int64_t> focused) {
    // The reset comes first, because it drops the view's selection and current row; setFocused()
    // at the end selects the focused project again in the new rows.
    m_rows->reset(records, order, focused);
    setFixedHeight(ProjectPurgeLayout::ledgerHeight(order ? order->size() : 0));
    setFocused(focused);
}

void ProjectLedgerView::followRecords(const std::vector<diskcore::ProjectPurgeRecord>* records,
                                      const std::vector<size_t>* order) {
    // No reset happens, so selection, scroll position and height stay as they are.
    m_rows->follow(records, order);
}

void ProjectLedgerView::setFocused(std::optional<int64_t> focused) {
    // Called for a change of focus alone and at the end of setRecords(). It emits no
    // projectPressed, since only clicks and activation are connected to that, so the page can call
    // it while handling a press.
    m_rows->setFocused(focused);
    // The focused row is the selected one, which screen readers announce.
    const int row = focused ? rowOf(*focused) : -1;
    // A focused id that is not in the ledger is treated like none. Clearing the selection leaves
    // the current row alone, so the keyboard keeps its place.
    if (row >= 0) {
        selectionModel()->setCurrentIndex(m_rows->index(row), QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
}

std::optional<int64_t> ProjectLedgerView::projectAt(int row) const {
    const auto* record = m_rows->record(row);
    return record ? std::optional(record->project.id) : std::nullopt;
}

int ProjectLedgerView::rowCount() const { return m_rows->rowCount(); }

double ProjectLedgerView::footprintFractionAt(int row) const {
    const auto* record = m_rows->record(row);
    // Uses the same calculation as the painted bar, so what is read out agrees with what is drawn;
    // a missing row counts as 0.
    return record ? footprintFraction(*record, m_rows->largest()) : 0.0;
}

QRect ProjectLedgerView::footprintRect(int row) const {
    // In viewport coordinates, and so possibly outside the viewport when the row is scrolled away.
    // A row that does not exist gives an empty rectangle.
    const QRect area = visualRect(m_rows->index(row));
    return area.isValid() ? footprintTrack(cardRect(area)).toRect() : QRect();
}

// Searches in ledger order, so the result is the row on screen and not the index in the records;
// if an id occurred twice, the upper row would be found.
int ProjectLedgerView::rowOf(int64_t id) const {
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        if (m_rows->record(row)->project.id == id) {
            return row;
        }
    }
    return -1;
}

void ProjectLedgerView::keyPressEvent(QKeyEvent* event) {
    // Makes Space act like activation on the current row. Returning here keeps QListView from also
    // handling the key as a selection command; without a current row the key goes on to it.
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        emit activated(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace zizarer
