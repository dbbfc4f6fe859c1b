// SPDX-License-Identifier: MIT
// The rows of the AI session list: filtered and sorted records, built lazily
// by the view.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "diskcore/aisessions/AISessionRecord.h"

namespace zizarer {

// Interface thread. DisplayRole is the row's text: provider and short
// history identifier, then the project, date and size; ToolTipRole the path.
class AISessionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<diskcore::AISessionRecord> rows);
    const std::vector<diskcore::AISessionRecord>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<diskcore::AISessionRecord> m_rows;
};

}  // namespace zizarer
