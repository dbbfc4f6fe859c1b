// SPDX-License-Identifier: MIT
// The process list's rows as an item model: one top-level row per group of
// the runtime model's visible groups, and its members as child rows when it
// has two or more. Interface thread.
#pragma once

#include <QAbstractItemModel>
#include <memory>
#include <vector>

#include "diskcore/monitoring/RuntimeProcessGroups.h"

namespace zizarer {

class RuntimeModel;

class ProcessListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { name, history, pid, cpu, memory, columnCount_ };
    static constexpr int kProcessRole = Qt::UserRole + 1;  // not used by views

    explicit ProcessListModel(RuntimeModel& model, QObject* parent = nullptr);

    // Takes the runtime model's visible groups (shared, not copied), in
    // place: when every group keeps its id, place and member count, the
    // rows' data changed; otherwise the layout changed, and the view's
    // expanded rows, current row and other kept indexes follow their group
    // (a member row its process) to where it now is, or are dropped when
    // it left. Never a reset.
    void refresh();

    // The group of a top-level row, or of a member row's parent.
    const diskcore::RuntimeProcessGroup* group(const QModelIndex& index) const;
    // The process a row stands for: the member, or the group's
    // representative.
    const diskcore::RuntimeProcess* process(const QModelIndex& index) const;
    bool isMember(const QModelIndex& index) const { return index.isValid() && index.internalId() != 0; }
    // The history key of a row: the group's id, or a member's process id.
    std::string historyKey(const QModelIndex& index) const;
    // The row of the group `id`, or an invalid index.
    QModelIndex indexOfGroup(const std::string& id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void relayout(std::shared_ptr<const std::vector<diskcore::RuntimeProcessGroup>> next);

    RuntimeModel& m_model;
    std::shared_ptr<const std::vector<diskcore::RuntimeProcessGroup>> m_shared;
};

}  // namespace zizarer
