// SPDX-License-Identifier: MIT
#include "pages/common/LayoutItems.h"

#include <QLayout>
#include <QWidget>

namespace zizarer {

// Empties a layout from the front, descending into nested layouts before deleting them.
void clearLayout(QLayout* layout, Disposal disposal) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (disposal == Disposal::now) {
                delete widget;
            } else {
                widget->hide();
                widget->deleteLater();
            }
        } else if (QLayout* nested = item->layout()) {
            clearLayout(nested, disposal);
        }
        // A nested layout is its own item, so this deletes it too.
        delete item;
    }
}

}  // namespace zizarer
