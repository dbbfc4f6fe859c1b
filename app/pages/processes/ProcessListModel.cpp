// SPDX-License-Identifier: MIT
#include "pages/processes/ProcessListModel.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Presents process groups as a two-level tree for Qt views: groups at the top, and their processes
// below when a group has at least two. All rows are read from the snapshot in m_shared, which
// stays alive and unchanged until refresh() replaces it. An index stores its level in the internal
// id: 0 for a group, or the parent's row plus one for a member. refresh() reports changed values
// when the shape is the same and otherwise calls relayout(), which carries persistent indexes over
// to the new rows.
ProcessListModel::ProcessListModel(RuntimeModel& model, QObject* parent)
    : QAbstractItemModel(parent), m_model(model), m_shared(model.sharedVisibleGroups()) {}

// The shape is the same when the group ids match in order and each group has as many members as
// before. Views then only repaint, without a layout change.
void ProcessListModel::refresh() {
    const auto& next = *m_model.sharedVisibleGroups();
    const auto& groups = *m_shared;
    bool sameShape = next.size() == groups.size();
    // With different sizes the loop does not start, so groups[i] stays within bounds.
    for (size_t i = 0; sameShape && i < next.size(); ++i) {
        sameShape = next[i].id == groups[i].id && next[i].members.size() == groups[i].members.size();
    }
    if (!sameShape) {
        relayout(m_model.sharedVisibleGroups());
        return;
    }
    m_shared = m_model.sharedVisibleGroups();  // `groups` may be gone from here on
    const auto& rows = *m_shared;
    if (!rows.empty()) {
        emit dataChanged(index(0, 0), index(static_cast<int>(rows.size()) - 1, columnCount_ - 1));
        for (size_t i = 0; i < rows.size(); ++i) {
            // A dataChanged range must lie under one parent, so the members of each group are
            // announced separately. Groups with fewer than two members have no child rows to
            // announce.
            if (rows[i].members.size() >= 2) {
                const QModelIndex parentRow = index(static_cast<int>(i), 0);
                emit dataChanged(index(0, 0, parentRow),
                                 index(static_cast<int>(rows[i].members.size()) - 1, columnCount_ - 1, parentRow));
            }
        }
    }
    // The title of the first column depends on the grouping, which can change even when the rows
    // keep their shape.
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// A layout change, unlike a model reset, lets views keep selection and expanded groups. Each
// persistent index is looked up by id in the new snapshot.
void ProcessListModel::relayout(std::shared_ptr<const std::vector<diskcore::RuntimeProcessGroup>> next) {
    emit layoutAboutToBeChanged();
    // Taken after the signal above, because its receivers may create persistent indexes of their
    // own in response.
    const QModelIndexList kept = persistentIndexList();
    // The keys point into the strings of the new snapshot. Moving the shared pointer later does
    // not move those strings.
    std::unordered_map<std::string_view, size_t> rowOf;
    rowOf.reserve(next->size());
    for (size_t i = 0; i < next->size(); ++i) {
        rowOf.emplace((*next)[i].id, i);
    }
    QModelIndexList moved;
    moved.reserve(kept.size());
    for (const QModelIndex& old : kept) {
        // group() and process() still read the old snapshot here, so m_shared may be replaced only
        // after this loop.
        const auto* owner = group(old);
        const auto found = owner ? rowOf.find(owner->id) : rowOf.end();
        if (found == rowOf.end()) {
            // A vanished row gets an invalid index instead of being skipped, since both lists must
            // match entry by entry.
            moved.append(QModelIndex());
            continue;
        }
        const auto parentRow = static_cast<int>(found->second);
        if (!isMember(old)) {
            moved.append(createIndex(parentRow, old.column(), quintptr(0)));
            continue;
        }
        const auto& members = (*next)[found->second].members;
        const auto* member = process(old);
        const auto same = std::find_if(members.begin(), members.end(),
                                       [&](const diskcore::RuntimeProcess& p) { return member && p.id == member->id; });
        // A member found in a group now at row 3 gets internal id 4. If its group has shrunk to
        // one process, the child row no longer exists and the index becomes invalid.
        moved.append(members.size() >= 2 && same != members.end()
                         ? createIndex(static_cast<int>(same - members.begin()), old.column(), quintptr(parentRow + 1))
                         : QModelIndex());
    }
    m_shared = std::move(next);
    changePersistentIndexList(kept, moved);
    emit layoutChanged();
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// Finds the group for either level: id 0 means the index's own row, id 4 means group row 3. The
// pointer is valid only until the snapshot is replaced.
const diskcore::RuntimeProcessGroup* ProcessListModel::group(const QModelIndex& index) const {
    if (!index.isValid()) {
        return nullptr;
    }
    const size_t row = index.internalId() == 0 ? static_cast<size_t>(index.row()) : index.internalId() - 1;
    return row < m_shared->size() ? &(*m_shared)[row] : nullptr;
}

// A group row answers with its representative process, a member row with the process itself.
const diskcore::RuntimeProcess* ProcessListModel::process(const QModelIndex& index) const {
    const diskcore::RuntimeProcessGroup* owner = group(index);
    if (!owner) {
        return nullptr;
    }
    if (!isMember(index)) {
        return &owner->representative;
    }
    const auto row = static_cast<size_t>(index.row());
    return row < owner->members.size() ? &owner->members[row] : nullptr;
}

std::string ProcessListModel::historyKey(const QModelIndex& index) const {
    if (isMember(index)) {
        const auto* member = process(index);
        return member ? diskcore::RuntimeProcessGroups::processID(member->id) : std::string();
    }
    const auto* owner = group(index);
    return owner ? owner->id : std::string();
}

QModelIndex ProcessListModel::indexOfGroup(const std::string& id) const {
    for (size_t i = 0; i < m_shared->size(); ++i) {
        if ((*m_shared)[i].id == id) {
            return index(static_cast<int>(i), 0);
        }
    }
    return {};
}

QModelIndex ProcessListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount_) {
        return {};
    }
    if (!parent.isValid()) {
        return row < static_cast<int>(m_shared->size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    if (isMember(parent)) {
        return {};
    }
    const auto* owner = group(parent);
    if (!owner || owner->members.size() < 2 || row >= static_cast<int>(owner->members.size())) {
        return {};
    }
    // Adding one keeps 0 free to mark group rows, so a member of the first group gets id 1.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

// Reverses the encoding from index(). The parent is given in column 0, the only column for which
// rowCount() reports children.
QModelIndex ProcessListModel::parent(const QModelIndex& child) const {
    if (!isMember(child)) {
        return {};
    }
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

// A group of one is a leaf, since its single process is already shown by the group row. index()
// applies the same limit of two.
int ProcessListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(m_shared->size());
    }
    if (isMember(parent) || parent.column() != 0) {
        return 0;
    }
    const auto* owner = group(parent);
    return owner && owner->members.size() >= 2 ? static_cast<int>(owner->members.size()) : 0;
}

int ProcessListModel::columnCount(const QModelIndex&) const { return columnCount_; }

QVariant ProcessListModel::data(const QModelIndex& index, int role) const {
    const auto* owner = group(index);
    const auto* row = process(index);
    if (!owner || !row) {
        return {};
    }
    const bool member = isMember(index);
    // True when the row stands for exactly one process; only then is a PID shown.
    const bool single = member || owner->members.size() < 2;
    if (role == Qt::ToolTipRole) {
        if (member) {
            return {};
        }
        return single ? QStringLiteral("Show process details")
                      : QStringLiteral("Expand to inspect every process. Click to show the representative process.");
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
        return {};
    }
    // A member shows its own figures, a group row the group's metrics and not those of its
    // representative.
    const std::optional<double> cpu = member ? row->cpuPercent : owner->metrics.cpuPercent;
    const std::optional<uint64_t> resident = member ? row->residentBytes : owner->metrics.residentBytes;
    switch (index.column()) {
    case name: return qs(member ? row->name : owner->name);
    case history: return QStringLiteral("CPU history for ") + qs(member ? row->name : owner->name);
    case pid: return single ? QString::number(row->id.pid) : QString::fromUtf8(RuntimeTexts::kUnavailable);
    // The qualified name is needed because the local variable cpu hides the column of the same
    // name.
    case ProcessListModel::cpu: return qs(RuntimeTexts::percent(m_model.displayCPU(cpu)));
    case ProcessListModel::memory: return qs(RuntimeTexts::bytes(resident));
    default: return {};
    }
}

QVariant ProcessListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        const int horizontal = section == name ? Qt::AlignLeft : section == history ? Qt::AlignHCenter : Qt::AlignRight;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case name:
        return m_model.grouping() == diskcore::RuntimeProcessGrouping::individual ? QStringLiteral("Process")
                                                                                  : QStringLiteral("Group / process");
    case history: return QStringLiteral("CPU history");
    case pid: return QStringLiteral("PID");
    case cpu: return QStringLiteral("CPU");
    case memory: return QStringLiteral("Memory");
    default: return {};
    }
}

}  // namespace zizarer
