// SPDX-License-Identifier: MIT
#include "pages/common/FocusOrder.h"

#include <QLayout>
#include <QWidget>

namespace zizarer {

namespace {

// Rebuilds the Tab order from the layout tree: collect() and collectWidget() call each other to
// list focusable widgets depth first, then orderFocusAsLaidOut() chains neighbours in that list.
void collect(QLayout* layout, QList<QWidget*>& order);

void collectWidget(QWidget* widget, QList<QWidget*>& order) {
    // A widget with a focus proxy passes its focus on, so it is left out, but its own layout is
    // still searched.
    if (widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy()) {
        order.append(widget);
    }
    if (QLayout* layout = widget->layout()) {
        collect(layout, order);
    }
}

void collect(QLayout* layout, QList<QWidget*>& order) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            collectWidget(widget, order);
        } else if (QLayout* inner = item->layout()) {
            collect(inner, order);
        }
    }
}

}  // namespace

void orderFocusAsLaidOut(QWidget* root) {
    if (!root || !root->layout()) {
        return;
    }
    QList<QWidget*> order;
    collect(root->layout(), order);
    // Each call returns at once when the pair already follows each other.
    for (qsizetype i = 1; i < order.size(); ++i) {
        // For A, B, C this links A to B, then B to C.
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

}  // namespace zizarer
