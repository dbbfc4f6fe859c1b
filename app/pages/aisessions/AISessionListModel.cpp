// SPDX-License-Identifier: MIT
#include "pages/aisessions/AISessionListModel.h"

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Shows a shared record vector through a vector of indices: row r displays the record at
// m_order[r], so a new filter or sort replaces the order without copying records. setRows swaps
// both inside a model reset, and data then builds the text of a row when the view asks for it.
void AISessionListModel::setRows(Records records, std::vector<uint32_t> order) {
    beginResetModel();
    m_records = std::move(records);
    m_order = std::move(order);
    endResetModel();
}

int AISessionListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which is a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

QVariant AISessionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_records || index.row() >= static_cast<int>(m_order.size())) {
        return {};
    }
    // Entries of m_order are not range-checked; they must index the records given in the same
    // setRows call.
    const auto& record = (*m_records)[m_order[static_cast<size_t>(index.row())]];
    switch (role) {
        case Qt::DisplayRole: {
            std::string title = std::string(diskcore::rawValue(record.provider)) + "  " +
                                record.shortHistoryIdentifier();
            if (record.isArchived) {
                title += "  · archived";
            }
            std::string detail =
                (record.project ? *record.project : std::string("Unknown project")) + "  ·  " +
                LocaleFormat::abbreviatedDateTime(record.modified) + "  ·  " +
                diskcore::DiskFormat::bytes(record.allocatedBytes);
            return qs(title + "\n" + detail);
        }
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            return qs(record.path);
        default:
            return {};
    }
}

}  // namespace zizarer
