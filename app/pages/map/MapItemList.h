// SPDX-License-Identifier: MIT
// The clickable item lists of the storage map: the focused folder's items
// under the drawn maps, and the largest files in the Top Sizes mode.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <functional>

#include "diskcore/scan/DiskNode.h"

namespace zizarer {

class ExplorerModel;

// Rows of the nodes `source` returns (read again on reset()), listed
// lazily: a reset lists the first kFirstRows, and each fetchMore() (the view
// asks when its last listed row comes into view) at least as many again, so
// that a folder of a million items costs its view a few thousand rows until
// it is scrolled that far. Interface thread.
class MapItemListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NodeIdRole = Qt::UserRole + 1, StatusRole, SizeRole, IsDirectoryRole, SelectedRole };
    using Source = std::function<const std::vector<diskcore::DiskNode>&()>;
    static constexpr int kFirstRows = 1000;

    MapItemListModel(ExplorerModel& model, Source source, QObject* parent = nullptr);
    void reset();
    // The rows listed so far.
    int rowCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The node of a listed row, or nullptr.
    const diskcore::DiskNode* node(int row) const;
    // The row of node `id`, listing the rows up to it first, or -1 when the
    // source has no such node.
    int rowOf(int64_t id);

private:
    int sourceSize() const;
    // Lists the rows up to `row` (at most the source's).
    void listThrough(int row);

    ExplorerModel& m_model;
    Source m_source;
    int m_listed = 0;
};

// A list of one model: a click selects, a double click opens (a folder is
// focused and the filter cleared), a right click opens the item menu. The
// selected row is tinted and is the list's current row, which the arrows
// move; the explorer's item keys act on it (ExplorerInput). The rows
// listed are laid out in one pass (a batched layout's partial scroll range
// would reach its end on every pass and ask for more rows each time).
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
