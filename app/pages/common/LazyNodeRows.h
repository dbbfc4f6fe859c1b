// SPDX-License-Identifier: MIT
// A list model over a vector of nodes it reads in place, listing its rows
// as a view reaches them, so that a folder of a million items costs its
// view a few thousand rows until it is scrolled that far.
#pragma once

#include <QAbstractListModel>
#include <functional>
#include <vector>

#include "diskcore/scan/DiskNode.h"

namespace zizarer {

// Rows of the nodes `source` returns (read again on relist()), listed
// lazily: a relist lists the first kFirstRows, and each fetchMore() (the
// view asks when its last listed row comes into view) at least as many
// again. A view over it lays its rows out in one pass: a batched layout's
// partial scroll range would reach its end on every pass and ask for more
// rows each time. Subclasses give data(). Interface thread.
class LazyNodeRows : public QAbstractListModel {
    Q_OBJECT

public:
    using Source = std::function<const std::vector<diskcore::DiskNode>&()>;
    static constexpr int kFirstRows = 1000;

    // The rows listed so far.
    int rowCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // The node of a listed row, or nullptr.
    const diskcore::DiskNode* node(int row) const;
    // The row of node `id`, listing the rows up to it first, or -1 when the
    // source has no such node.
    int rowOf(int64_t id);
    // Lists the rows up to `row` (at most the source's).
    void listThrough(int row);

protected:
    LazyNodeRows(Source source, QObject* parent);
    // Resets the model to the source's first rows.
    void relist();

private:
    int sourceSize() const;

    Source m_source;
    int m_listed = 0;
};

}  // namespace zizarer
