// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AISessionListModel.h"

#include "pages/aiSessions/AISessionTexts.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Presents a shared record vector through a separate vector of positions, so filtering or sorting
// supplies new numbers and leaves the records alone. Both members are replaced inside one model
// reset, which keeps a view from pairing the old order with the new records. A row leads through
// its position to a record: with order {4, 0}, row 0 is the record at 4. Each position must be
// below the record count, because the lookups do not check it.
void AISessionListModel::setRows(Records records, std::vector<uint32_t> order) {
    beginResetModel();
    m_records = std::move(records);
    m_order = std::move(order);
    endResetModel();
}

int AISessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

const diskcore::AISessionRecord& AISessionListModel::record(int row) const {
    return (*m_records)[m_order[static_cast<size_t>(row)]];
}

int64_t AISessionListModel::allocatedBytes() const {
    int64_t sum = 0;
    for (uint32_t index : m_order) {
        sum += (*m_records)[index].allocatedBytes;
    }
    return sum;
}

QVariant AISessionListModel::data(const QModelIndex& index, int role) const {
    // Before the first setRows() the record pointer is null, so this test has to come before
    // record(), which dereferences it unchecked.
    if (!index.isValid() || !m_records || index.row() >= static_cast<int>(m_order.size())) {
        return {};
    }
    const auto& r = record(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return qs(AISessionTexts::projectName(r));
        case Qt::ToolTipRole:
            return qs(r.path);
        case Qt::AccessibleTextRole: {
            std::string text = AISessionTexts::projectName(r) + ", " +
                               AISessionTexts::locationLine(r) + ", " +
                               AISessionTexts::sessionLine(r) + ", " +
                               std::string(diskcore::rawValue(r.provider));
            if (r.isArchived) {
                text += ", ARCHIVED BY CODEX";
            }
            text += ", " + AISessionTexts::allocatedLine(r) + ", " + AISessionTexts::logicalLine(r);
            return qs(text);
        }
        default:
            return {};
    }
}

}  // namespace zizarer
