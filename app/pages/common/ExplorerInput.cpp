// SPDX-License-Identifier: MIT
#include "pages/common/ExplorerInput.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <algorithm>
#include <limits>

#include "model/ExplorerModel.h"
#include "pages/common/ItemOpening.h"
#include "pages/common/StorageItemMenu.h"

namespace zizarer::ExplorerInput {

namespace {

// Turns keys, right clicks and shortcuts into actions on the explorer model's selection. An event
// filter, ItemKeys, handles the keys of one widget, and its boolean results decide whether an
// event stops there or goes on to the widget. Lists add a right-click menu, and menus from either
// route are shown by popUp(). The model is held by reference throughout, so it must outlive the
// widgets' use of it.
const diskcore::DiskNode* selectedNode(const ExplorerModel& model) {
    const auto& scan = model.scan();
    const auto& selected = model.selected();
    if (!scan || !selected || *selected < 0 || static_cast<size_t>(*selected) >= scan->nodes.size()) {
        return nullptr;
    }
    return &scan->nodes[static_cast<size_t>(*selected)];
}

class ItemKeys : public QObject {
public:
    ItemKeys(ExplorerModel& model, QWidget* widget, ItemSurface surface)
        : QObject(widget), m_model(model), m_widget(widget), m_surface(std::move(surface)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_widget) {
            return false;
        }
        if (event->type() == QEvent::ContextMenu) {
            // The Menu key on X11 arrives as a context-menu request before
            // its key press; a right click is the widget's own.
            return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard && showMenu();
        }
        return event->type() == QEvent::KeyPress && keyPress(*static_cast<QKeyEvent*>(event));
    }

private:
    bool keyPress(const QKeyEvent& key) {
        // Keypad keys carry KeypadModifier; without dropping it, the keypad's Enter and arrows
        // would fail the NoModifier test below.
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        if (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
            return showMenu();
        }
        // Shift+F10 has to be tested before this, which leaves every other modified key, such as
        // Ctrl+Return, to the widget.
        if (modifiers != Qt::NoModifier) {
            return false;
        }
        switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return openSelection(m_model);
        case Qt::Key_Delete: return stageSelection(m_model);
        case Qt::Key_Menu: return showMenu();
        case Qt::Key_Up:
        case Qt::Key_Left: return step(-1);
        case Qt::Key_Down:
        case Qt::Key_Right: return step(1);
        // The int limits are markers for the ends of the list, not distances; step() picks them
        // out before it adds.
        case Qt::Key_Home: return step(std::numeric_limits<int>::min());
        case Qt::Key_End: return step(std::numeric_limits<int>::max());
        default: return false;
        }
    }

    // Moves the selection through `order`; from no selection (or one not
    // in the order) any step lands on the first item.
    bool step(int by) {
        if (!m_surface.order) {
            return false;
        }
        const auto& order = m_surface.order();
        if (order.empty()) {
            return false;
        }
        const int last = static_cast<int>(order.size()) - 1;
        // -1 means that the selection is missing or not in the order.
        int at = -1;
        if (const auto& selected = m_model.selected()) {
            for (int i = 0; i <= last && at < 0; ++i) {
                at = order[static_cast<size_t>(i)].id == *selected ? i : -1;
            }
        }
        // Zero serves both Home and a missing selection. With five items, +1 from index 4 is
        // clamped to 4, and -1 from index 2 gives 1. End is handled first, so its marker is never
        // added to an index, which could overflow.
        int next = 0;
        if (by == std::numeric_limits<int>::max()) {
            next = last;
        } else if (at >= 0 && by != std::numeric_limits<int>::min()) {
            next = std::clamp(at + by, 0, last);
        }
        m_model.setSelected(order[static_cast<size_t>(next)].id);
        return true;
    }

    bool showMenu() {
        const diskcore::DiskNode* node = selectedNode(m_model);
        if (!node) {
            return false;
        }
        // The node points into the scan's vector; the copy stays valid if that vector changes
        // while the menu is made.
        const diskcore::DiskNode copy = *node;
        QMenu* menu = m_surface.menu ? m_surface.menu(copy, m_widget) : makeStorageItemMenu(m_model, copy, m_widget);
        if (!menu) {
            return false;
        }
        // The anchor is asked only once there is a menu to place.
        const std::optional<QPoint> at = m_surface.anchor ? m_surface.anchor(copy.id) : std::nullopt;
        popUp(menu, at.value_or(m_widget->mapToGlobal(m_widget->rect().center())));
        return true;
    }

    ExplorerModel& m_model;
    QWidget* m_widget;
    ItemSurface m_surface;
};

}  // namespace

// The busy test comes before either action, so a folder and a file are refused alike while the
// model works.
bool openSelection(ExplorerModel& model) {
    const diskcore::DiskNode* node = selectedNode(model);
    if (!node || model.busy()) {
        return false;
    }
    if (node->isDirectory) {
        const diskcore::DiskNode copy = *node;
        model.open(copy);
    } else {
        openItem(model, node->id);
    }
    return true;
}

// Unlike openSelection(), this hands over the id without looking it up in the scan.
bool stageSelection(ExplorerModel& model) {
    const auto& selected = model.selected();
    if (!selected || model.busy()) {
        return false;
    }
    model.stage(*selected);
    return true;
}

// Index 0 is the scan's root, so a focus of 0 or less has no parent to go to; one past the end of
// the nodes is refused as well.
bool goToParent(ExplorerModel& model) {
    const auto& scan = model.scan();
    if (!scan || model.focus() <= 0 || static_cast<size_t>(model.focus()) >= scan->nodes.size()) {
        return false;
    }
    model.goUp();
    return true;
}

void installItemKeys(ExplorerModel& model, QWidget* widget, ItemSurface surface) {
    widget->installEventFilter(new ItemKeys(model, widget, std::move(surface)));
}

void installListInput(ExplorerModel& model, QAbstractItemView* view, ListRows rows) {
    // This policy turns a right click into the signal connected below, instead of a call to the
    // view's own handler.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [&model, view, node = rows.node](const QPoint& at) {
        // Over blank space indexAt() gives an invalid index, whose row is -1, and the node
        // callback answers null.
        const diskcore::DiskNode* row = node(view->indexAt(at).row());
        if (!row) {
            return;
        }
        const diskcore::DiskNode copy = *row;
        // A scroll area reports the click in its viewport's coordinates, so the viewport, not the
        // view, maps it to the screen.
        popUp(makeStorageItemMenu(model, copy, view), view->viewport()->mapToGlobal(at));
    });
    ItemSurface surface;
    surface.anchor = [view, rowOf = rows.rowOf](int64_t id) -> std::optional<QPoint> {
        // An unknown id gives row -1 and so an invalid rectangle; a row scrolled out of sight
        // fails the intersection test. Either way the menu falls back to the widget's centre.
        const QRect rect = view->visualRect(view->model()->index(rowOf(id), 0));
        if (!rect.isValid() || !view->viewport()->rect().intersects(rect)) {
            return std::nullopt;
        }
        return view->viewport()->mapToGlobal(rect.center());
    };
    installItemKeys(model, view, std::move(surface));
}

void installParentKeys(ExplorerModel& model, QWidget* scope) {
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::AltModifier | Qt::Key_Up)}) {
        auto* shortcut = new QShortcut(keys, scope, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        // The result is dropped: the shortcut has already taken the key, so at the root it simply
        // does nothing.
        QObject::connect(shortcut, &QShortcut::activated, scope, [&model] { goToParent(model); });
    }
}

// popup() returns while the menu is still open, so the menu must be allocated with new and not
// deleted by the caller.
void popUp(QMenu* menu, const QPoint& globalPos) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

}  // namespace zizarer::ExplorerInput
