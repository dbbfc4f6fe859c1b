// SPDX-License-Identifier: MIT
// The list presentation of the Processes page: a row per group (icon, name
// and path, a CPU trend line, PID, CPU, memory), expandable groups, and the
// process actions in each row's context menu. Interface thread.
#pragma once

#include <QTreeView>
#include <QWidget>
#include <functional>
#include <set>
#include <string>

#include "diskcore/monitoring/RuntimeProcess.h"

class QLabel;
class QMenu;

namespace zizarer {

class ProcessListModel;
class RuntimeModel;

// What a row's actions ask of the page.
struct ProcessActions {
    // Reveal Executable.
    std::function<void(const std::string& path)> reveal;
    // End Process… (false) or Force Quit Process… (true): the page confirms.
    std::function<void(const diskcore::RuntimeProcess&, bool force)> end;
};

// The menu items of the process actions for `process`, added to `menu`:
// "Reveal Executable" (only with a path), a divider, "End Process…",
// "Force Quit Process…" (disabled unless the process may be ended).
void appendProcessActions(QMenu& menu, const diskcore::RuntimeProcess& process, const ProcessActions& actions);

class ProcessListView : public QWidget {
    Q_OBJECT

public:
    // `expanded` (the page's set of expanded group ids) must outlive the view.
    ProcessListView(RuntimeModel& model, std::set<std::string>& expanded, ProcessActions actions,
                    QWidget* parent = nullptr);

    // Takes the model's rows (in place when their shape is unchanged).
    void refresh();
    QTreeView* tree() const { return m_tree; }
    ProcessListModel* rows() const { return m_rows; }
    // The context menu of a row (the caller owns it).
    QMenu* menuFor(const QModelIndex& index);

private:
    void open(const QModelIndex& index);
    void applyExpansion();

    RuntimeModel& m_model;
    std::set<std::string>& m_expanded;
    ProcessActions m_actions;
    ProcessListModel* m_rows;
    QTreeView* m_tree;
    QLabel* m_empty;
    bool m_applying = false;
};

}  // namespace zizarer
