// SPDX-License-Identifier: MIT
// The move history as a list view: one row per record, each row the record's
// own block of labels and buttons, built only while it is on screen.
#pragma once

#include <QListView>
#include <functional>
#include <map>
#include <vector>

#include "diskcore/easymove/EasyMoveRecord.h"

class QAbstractListModel;

namespace zizarer {

// Holds a copy of the records it shows. The list itself paints nothing: the
// widget `makeRow` builds for a record covers its row. Rows near the visible
// part are built (a few on either side, so that Tab always finds the next
// record's controls) and the rest released; a row that holds the focus is
// kept. Tab runs through the built rows' controls in record order, and the
// list scrolls to the record that takes the focus. Row heights come from a
// measured template and the record's message, and are corrected to the
// built row's own height. Interface thread.
class EasyMoveHistoryList : public QListView {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget*(const diskcore::EasyMoveRecord& record)>;

    EasyMoveHistoryList(std::vector<diskcore::EasyMoveRecord> records, RowFactory makeRow, QWidget* parent = nullptr);
    ~EasyMoveHistoryList() override;

    // Scrolls to `offset` (pixels) once the rows are laid out (a rebuilt
    // sheet keeps its place).
    void scrollToOffset(int offset);
    int offset() const;

    // Builds the rows that the current scroll position shows and releases
    // those far from it. Runs by itself on scrolling and resizing.
    void buildVisibleRows();
    // The height of `row` at the current width (pixels).
    int rowHeight(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    int rowWidth() const;
    int estimatedHeight(int row) const;
    void chainTabOrder();
    void followFocus(QWidget* now);

    std::vector<diskcore::EasyMoveRecord> m_records;
    RowFactory m_makeRow;
    QAbstractListModel* m_rows = nullptr;
    std::map<int, QWidget*> m_built;
    mutable std::vector<int> m_heights;  // 0: not known at this width
    mutable int m_heightsWidth = -1;
    mutable int m_templateHeight = -1;
    int m_pendingOffset = -1;
    QMetaObject::Connection m_focusFollow;
};

}  // namespace zizarer
