// SPDX-License-Identifier: MIT
// The Trash's items as a list model: rows are drawn lazily, so a Trash of a
// hundred thousand items costs nothing until it scrolls into view.
#pragma once

#include <QAbstractTableModel>

#include "model/dashboard/TrashInventoryModel.h"

namespace zizarer {

// Two columns: the original name (tooltip: where it came from) and the
// allocated size. Holds the report it shows. Interface thread.
class TrashItemList : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TrashItemList(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setReport(TrashInventoryModel::Report report);
    const TrashInventoryModel::Report& report() const { return m_report; }
    // The item of `row`; null outside the list.
    const diskcore::TrashItem* item(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TrashInventoryModel::Report m_report;
};

}  // namespace zizarer
