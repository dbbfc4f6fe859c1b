// SPDX-License-Identifier: MIT
// The clickable item lists of the storage map: the focused folder's items
// under the drawn maps, and the largest files in the Top Sizes mode.
#pragma once

#include <QListView>

#include "pages/common/LazyNodeRows.h"

namespace zizarer {

class ExplorerModel;

// Rows of the nodes `source` returns (read again on reset()), listed
// lazily (LazyNodeRows).
class MapItemListModel : public LazyNodeRows {
    Q_OBJECT

public:
    enum Role { NodeIdRole = Qt::UserRole + 1, StatusRole, SizeRole, IsDirectoryRole, SelectedRole };

    MapItemListModel(ExplorerModel& model, Source source, QObject* parent = nullptr);
    void reset() { relist(); }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    ExplorerModel& m_model;
};

// A list of one model: a click selects, a double click opens (a folder is
// focused and the filter cleared), a right click opens the item menu. The
// selected row is tinted and is the list's current row, which the arrows
// move; the explorer's item keys act on it (ExplorerInput).
class MapItemList : public QListView {
    Q_OBJECT

public:
    MapItemList(ExplorerModel& model, MapItemListModel::Source source, QWidget* parent = nullptr);
    MapItemListModel* rows() const { return m_rows; }

private:
    // Moves the current row to the model's selection (none when it is not
    // listed) without writing the selection back.
    void followSelection();

    ExplorerModel& m_model;
    MapItemListModel* m_rows;
    bool m_following = false;
};

}  // namespace zizarer
