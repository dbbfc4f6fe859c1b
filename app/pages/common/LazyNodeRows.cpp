// SPDX-License-Identifier: MIT
#include "pages/common/LazyNodeRows.h"

#include <algorithm>
#include <cstdint>

namespace zizarer {

// Exposes a growing prefix of a node vector as model rows. The source is called in this
// initialiser, so it must be ready by then, and m_source must stay declared before m_listed.
// Growth goes through listThrough(), which announces the new rows to views.
LazyNodeRows::LazyNodeRows(Source source, QObject* parent)
    : QAbstractListModel(parent), m_source(std::move(source)), m_listed(std::min(kFirstRows, sourceSize())) {}

void LazyNodeRows::relist() {
    beginResetModel();
    m_listed = std::min(kFirstRows, sourceSize());
    endResetModel();
}

int LazyNodeRows::sourceSize() const {
    return static_cast<int>(std::min<size_t>(m_source().size(), INT32_MAX));
}

int LazyNodeRows::rowCount(const QModelIndex& parent) const {
    // The minimum keeps rows within a source that has shrunk since the last relist.
    return parent.isValid() ? 0 : std::min(m_listed, sourceSize());
}

bool LazyNodeRows::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_listed < sourceSize();
}

void LazyNodeRows::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) {
        // Doubles the list: 1000 rows ask for row 1999, which makes 2000.
        listThrough(m_listed + std::max(m_listed, kFirstRows) - 1);
    }
}

void LazyNodeRows::listThrough(int row) {
    const int listed = rowCount();
    const int wanted = std::min(row + 1, sourceSize());
    if (wanted > listed) {
        // Qt takes the first and last new row, both inclusive, hence wanted - 1.
        beginInsertRows({}, listed, wanted - 1);
        m_listed = wanted;
        endInsertRows();
    }
}

int LazyNodeRows::rowOf(int64_t id) {
    const auto& nodes = m_source();
    for (size_t row = 0; row < nodes.size() && row < INT32_MAX; ++row) {
        if (nodes[row].id == id) {
            listThrough(static_cast<int>(row));
            return static_cast<int>(row);
        }
    }
    return -1;
}

const diskcore::DiskNode* LazyNodeRows::node(int row) const {
    const auto& nodes = m_source();
    return row >= 0 && row < rowCount() ? &nodes[static_cast<size_t>(row)] : nullptr;
}

}  // namespace zizarer
