// SPDX-License-Identifier: MIT
// The explorer's keys and item menus, shared by the folder list, the lists
// under the maps, the map itself and the inspector.
#pragma once

#include <QPoint>
#include <functional>
#include <optional>
#include <vector>

#include "diskcore/scan/DiskNode.h"

class QAbstractItemView;
class QMenu;
class QWidget;

namespace zizarer {

class ExplorerModel;

namespace ExplorerInput {

// Return: a selected folder is entered, a selected file opened with its
// default application (or shown in the file manager when it may not be
// opened, as ItemOpening decides). False, the key left to the widget,
// without a scan, without a selection, for a selection outside the scan or
// while the model is busy.
bool openSelection(ExplorerModel& model);
// Delete: puts the selection on the cleanup list (the model checks it).
// False without a selection or while busy.
bool stageSelection(ExplorerModel& model);
// The parent button's action: the parent folder. False without a scan or
// at the scan's root.
bool goToParent(ExplorerModel& model);

// What the keys need to know of the widget that shows the items.
struct ItemSurface {
    // The global point where node `id`'s menu opens (its row or tile); none
    // when it is not shown there, and the menu opens at the widget's centre.
    std::function<std::optional<QPoint>(int64_t id)> anchor;
    // The menu of a node, owned by the caller; the item menu when unset.
    std::function<QMenu*(const diskcore::DiskNode& node, QWidget* parent)> menu;
    // The items the arrow keys step through, for a widget without a cursor
    // of its own (the map); unset for a list, which moves its own row.
    std::function<const std::vector<diskcore::DiskNode>&()> order;
};

// Gives `widget` the explorer's item keys, acting on the model's selection:
// Return, Delete, the Menu key and Shift+F10 (and the context menu the
// window system asks for from the keyboard), and with `order` the arrow
// keys, Home and End. Keys that find nothing to act on go on to the widget.
// The filter is a child of `widget`. Interface thread.
void installItemKeys(ExplorerModel& model, QWidget* widget, ItemSurface surface);

// The rows of a list of nodes.
struct ListRows {
    // The node of a row, or null outside the list.
    std::function<const diskcore::DiskNode*(int row)> node;
    // The row of node `id`, or -1.
    std::function<int(int64_t id)> rowOf;
};

// Gives `view` the item menu of the row under a right click and the item
// keys (installItemKeys, the menu at the selection's row). The list moves
// its own current row with the arrows; its owner keeps that row on the
// selection. Interface thread.
void installListInput(ExplorerModel& model, QAbstractItemView* view, ListRows rows);

// Backspace and Alt+Up go to the parent folder while the keyboard focus is
// anywhere inside `scope`; a text field keeps its own Backspace. The
// shortcuts are children of `scope`. Interface thread.
void installParentKeys(ExplorerModel& model, QWidget* scope);

// Shows `menu` at `globalPos` without waiting; the menu deletes itself when
// it closes.
void popUp(QMenu* menu, const QPoint& globalPos);

}  // namespace ExplorerInput

}  // namespace zizarer
