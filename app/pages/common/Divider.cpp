// SPDX-License-Identifier: MIT
#include "pages/common/Divider.h"

#include <QPainter>

#include "pages/common/Tints.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {

// Draws a line by fixing the widget's thickness at one pixel, leaving its length to the layout,
// and filling it whole.
Divider::Divider(double opacity, Qt::Orientation orientation, QWidget* parent) : QFrame(parent), m_opacity(opacity) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
    } else {
        setFixedWidth(1);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is looked up at each paint, so none is stored.
    painter.fillRect(rect(), quovary::qvOpacity(Tints::secondaryText(), m_opacity));
}

}  // namespace zizarer
