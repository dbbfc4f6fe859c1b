// SPDX-License-Identifier: MIT
#include "pages/easyMove/EasyMoveHistoryList.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "diskcore/foundation/Paths.h"
#include "pages/common/UiText.h"

namespace zizarer {
namespace {

// Rows kept built beyond each edge of the visible part.
constexpr int kSpareRows = 3;
// The sheet's own size before the list is first laid out.
constexpr int kFirstWidth = 584;
// The same 440 is the maximum height the sheet gives this list. The width above is the sheet's 640
// less its two margins of 28.
constexpr int kFirstHeight = 440;
// The record block's spacing above its message.
constexpr int kMessageSpacing = 10;

// A flat, read-only model over the list's own records. Its text serves accessibility, since the
// delegate paints none of it.
class Rows final : public QAbstractListModel {
public:
    explicit Rows(const std::vector<diskcore::EasyMoveRecord>& records, QObject* parent)
        : QAbstractListModel(parent), m_records(records) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_records.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return qs(std::string(diskcore::paths::lastComponent(m_records[size_t(index.row())].plan.source)));
        }
        return {};
    }

private:
    const std::vector<diskcore::EasyMoveRecord>& m_records;
};

// Sizes each row by the list's measure and paints nothing: the row's widget
// covers it.
class RowSizes final : public QStyledItemDelegate {
public:
    explicit RowSizes(EasyMoveHistoryList* list) : QStyledItemDelegate(list), m_list(*list) {}
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {1, m_list.rowHeight(index.row())};
    }
    // Tells the view that a row's height is no longer the one it laid out; without the signal the
    // rows below would stay at their old positions.
    void markChanged(const QModelIndex& index) { emit sizeHintChanged(index); }

private:
    const EasyMoveHistoryList& m_list;
};

// Wrapped labels make a row's height depend on its width, so the plain size hint counts only for a
// row without such a dependency.
int measuredHeight(QWidget* row, int width) {
    return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
}

}  // namespace

// The heights are sized from m_records, not from the parameter, which has been moved from by then.
// This relies on m_records being declared before m_heights.
EasyMoveHistoryList::EasyMoveHistoryList(std::vector<diskcore::EasyMoveRecord> records, RowFactory makeRow,
                                         QWidget* parent)
    : QListView(parent),
      m_records(std::move(records)),
      m_makeRow(std::move(makeRow)),
      m_heights(m_records.size(), 0) {
    setObjectName(QStringLiteral("easy-move-history"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);  // the rows' own controls take the focus
    // Offsets are kept in pixels, so the scroll bar has to count pixels and not rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    // The sheet's own background shows through, as it did behind the blocks.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    m_rows = new Rows(m_records, this);
    // buildVisibleRows casts itemDelegate() to RowSizes, so this delegate must be in place before
    // any row is built.
    setItemDelegate(new RowSizes(this));
    setModel(m_rows);
    m_focusFollow =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    buildVisibleRows();
}

// The rows go in QWidget's destructor, and a focused row's control reports
// its focus change then: this list must no longer follow it.
EasyMoveHistoryList::~EasyMoveHistoryList() { disconnect(m_focusFollow); }

// A viewport that has not been laid out reports a small placeholder size. Hidden and 98 wide gives
// 584; once shown, or wider than 100, its real width counts.
int EasyMoveHistoryList::rowWidth() const {
    const int width = viewport()->width();
    return isVisible() || width > 100 ? width : kFirstWidth;
}

// Measures one real row without its message, then reuses that height for every record at this
// width and adds only the wrapped message. With a template of 150 and a message 28 high the
// estimate is 150 + 10 + 28 = 188. Needs m_heightsWidth to be current, which rowHeight sees to.
int EasyMoveHistoryList::estimatedHeight(int row) const {
    if (m_templateHeight < 0) {
        diskcore::EasyMoveRecord sample = m_records[size_t(row)];
        sample.message.reset();
        QWidget* probe = m_makeRow(sample);
        m_templateHeight = measuredHeight(probe, m_heightsWidth);
        delete probe;
    }
    int height = m_templateHeight;
    if (const auto& message = m_records[size_t(row)].message) {
        const QFontMetrics metrics(sans(11));
        height += kMessageSpacing +
                  metrics.boundingRect(QRect(0, 0, m_heightsWidth, 1 << 20), Qt::TextWordWrap, qs(*message)).height();
    }
    return height;
}

int EasyMoveHistoryList::rowHeight(int row) const {
    if (row < 0 || size_t(row) >= m_records.size()) return 0;
    const int width = rowWidth();
    // Another width wraps the text differently, so the template and all known heights are dropped
    // together.
    if (width != m_heightsWidth) {
        m_heightsWidth = width;
        m_templateHeight = -1;
        std::fill(m_heights.begin(), m_heights.end(), 0);
    }
    int& height = m_heights[size_t(row)];
    if (height == 0) height = estimatedHeight(row);
    return height;
}

void EasyMoveHistoryList::buildVisibleRows() {
    if (m_records.empty() || !m_rows) return;  // not before the model is set
    const int viewHeight = isVisible() || viewport()->height() > 100 ? viewport()->height() : kFirstHeight;
    const int count = static_cast<int>(m_records.size());
    int total = 0;
    for (int row = 0; row < count; ++row) total += rowHeight(row);
    // A remembered offset can lie past the end of a shorter list. With rows of 1000 in total and a
    // view of 440, an offset of 700 becomes 560.
    const int top = std::clamp(offset(), 0, std::max(0, total - viewHeight));
    int first = count, last = -1;
    // Finds the rows that touch the view. With 20 rows of 150, top 300 and a view of 440, rows 0
    // and 1 end at or above the top, rows 2 to 4 count, and row 5 at 750 stops the loop. The spare
    // rows widen this to 0 to 7.
    for (int row = 0, y = 0; row < count && y <= top + viewHeight; ++row) {
        const int height = rowHeight(row);
        if (y + height > top) {
            first = std::min(first, row);
            last = row;
        }
        y += height;
    }
    if (last < 0) return;
    first = std::max(0, first - kSpareRows);
    last = std::min(count - 1, last + kSpareRows);

    QWidget* focused = QApplication::focusWidget();
    for (auto it = m_built.begin(); it != m_built.end();) {
        // A row with the focus stays built however far it is scrolled away, since deleting it
        // would take the focus from the user.
        const bool holdsFocus = focused && it->second->isAncestorOf(focused);
        if ((it->first < first || it->first > last) && !holdsFocus) {
            it->second->hide();
            setIndexWidget(m_rows->index(it->first), nullptr);  // deletes the row's widget later
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    bool built = false;
    for (int row = first; row <= last; ++row) {
        if (m_built.count(row)) continue;
        QWidget* widget = m_makeRow(m_records[size_t(row)]);
        m_built.emplace(row, widget);
        setIndexWidget(m_rows->index(row), widget);
        built = true;
    }
    // A built row's own height wins over the estimate.
    auto* sizes = static_cast<RowSizes*>(itemDelegate());
    const int width = rowWidth();
    // Signals a change only where the height differs. The new layout comes back here through
    // updateGeometries, and equal heights are what ends that round trip.
    for (const auto& [row, widget] : m_built) {
        const int height = measuredHeight(widget, width);
        if (height != rowHeight(row)) {
            m_heights[size_t(row)] = height;
            sizes->markChanged(m_rows->index(row));
        }
    }
    if (built) chainTabOrder();
}

// Links the controls in row order, which the map gives even when rows were built in another order,
// as when scrolling up adds row 2 after row 5. Windows such as a button's menu are left out.
void EasyMoveHistoryList::chainTabOrder() {
    QWidget* previous = nullptr;
    for (const auto& [row, widget] : m_built) {
        for (QWidget* control : widget->findChildren<QWidget*>()) {
            if (control->isWindow() || !(control->focusPolicy() & Qt::TabFocus)) continue;
            if (previous) QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

void EasyMoveHistoryList::followFocus(QWidget* now) {
    if (!now || !viewport()->isAncestorOf(now)) return;
    for (const auto& [row, widget] : m_built) {
        if (widget->isAncestorOf(now)) {
            scrollTo(m_rows->index(row), QAbstractItemView::EnsureVisible);
            // Builds the neighbours of the focused row for the next Tab, even if nothing had to
            // scroll. This may change m_built, so the loop must not go on afterwards.
            buildVisibleRows();
            return;
        }
    }
}

void EasyMoveHistoryList::scrollToOffset(int offset) {
    m_pendingOffset = offset;
    updateGeometries();  // builds the rows there at once: a rebuilt sheet finds its focus again
}

// Until the wanted position has been applied it is reported in place of the bar's value, so rows
// are built where the list is going to be.
int EasyMoveHistoryList::offset() const { return m_pendingOffset >= 0 ? m_pendingOffset : verticalScrollBar()->value(); }

void EasyMoveHistoryList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    buildVisibleRows();
}

void EasyMoveHistoryList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    buildVisibleRows();
}

void EasyMoveHistoryList::updateGeometries() {
    QListView::updateGeometries();
    // Once laid out; a shorter list than before ends at its own end.
    QScrollBar* bar = verticalScrollBar();
    if (m_pendingOffset >= 0 && isVisible() && (bar->maximum() >= m_pendingOffset || bar->maximum() > 0)) {
        // The pending offset is cleared before the bar moves, because the move calls
        // scrollContentsBy and the rows built there must go by the bar. A pending 900 with a
        // maximum of 560 ends at 560.
        bar->setValue(std::min(std::exchange(m_pendingOffset, -1), bar->maximum()));
    }
    buildVisibleRows();
}

}  // namespace zizarer
