// SPDX-License-Identifier: MIT
// The rows of the AI session list: filtered and sorted records, built lazily
// by the view.
#pragma once

#include <QAbstractListModel>
#include <memory>
#include <vector>

#include "diskcore/aisessions/AISessionRecord.h"

namespace zizarer {

// Interface thread. DisplayRole is the project title, ToolTipRole the
// transcript's path, AccessibleTextRole the whole row read aloud (title,
// location, session, provider, archive marker, size); the row delegate
// reads the record itself.
class AISessionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    using Records = std::shared_ptr<const std::vector<diskcore::AISessionRecord>>;
    // The rows are `records[order[i]]`; nothing is copied.
    void setRows(Records records, std::vector<uint32_t> order);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The record of `row` (0 ≤ row < rowCount()).
    const diskcore::AISessionRecord& record(int row) const;
    // The allocated bytes of every row.
    int64_t allocatedBytes() const;

private:
    Records m_records;
    std::vector<uint32_t> m_order;
};

}  // namespace zizarer
