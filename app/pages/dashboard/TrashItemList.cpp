// SPDX-License-Identifier: MIT
#include "pages/dashboard/TrashItemList.h"

#include "diskcore/scan/DiskFormat.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Serves the items of one report to a table view as two read-only columns, making each text only
// when the view asks for it. setReport() swaps the report inside a model reset, so views drop the
// indexes they had; the other methods read that same report and treat a null one as an empty list.
void TrashItemList::setReport(TrashInventoryModel::Report report) {
    beginResetModel();
    m_report = std::move(report);
    endResetModel();
}

const diskcore::TrashItem* TrashItemList::item(int row) const {
    // Row -1, which an invalid index has, gives null just as a row past the end does, so data()
    // needs no check of its own.
    if (!m_report || row < 0 || static_cast<size_t>(row) >= m_report->items.size()) {
        return nullptr;
    }
    return &m_report->items[static_cast<size_t>(row)];
}

int TrashItemList::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell of the table, and cells have no children.
    return parent.isValid() || !m_report ? 0 : static_cast<int>(m_report->items.size());
}

int TrashItemList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TrashItemList::data(const QModelIndex& index, int role) const {
    const diskcore::TrashItem* entry = item(index.row());
    if (!entry) {
        return {};
    }
    // Screen readers get the same text that is drawn.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return index.column() == 0 ? qs(entry->originalName())
                                   : qs(diskcore::DiskFormat::bytes(entry->allocatedBytes));
    }
    if (role == Qt::ToolTipRole) {
        return qs(m_report->shownPath(*entry));
    }
    if (role == Qt::TextAlignmentRole && index.column() == 1) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant TrashItemList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return section == 0 ? QStringLiteral("Name") : QStringLiteral("Size");
    }
    return {};
}

}  // namespace zizarer
