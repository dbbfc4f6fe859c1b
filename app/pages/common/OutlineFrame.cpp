// SPDX-License-Identifier: MIT
#include "pages/common/OutlineFrame.h"

#include <QPainter>

#include "quovaryui/theme/QVPalette.h"

namespace zizarer {

// Paints a rounded outline and an optional fill, calling the stored colour functions at each
// paint. `border` must be set, as it is called unchecked.
OutlineFrame::OutlineFrame(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look)) {}

void OutlineFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(quovary::qvOpacity(m_look.border(), m_look.borderOpacity), 1));
    painter.setBrush(m_look.fill ? QBrush(quovary::qvOpacity(m_look.fill(), m_look.fillOpacity))
                                 : QBrush(Qt::NoBrush));
    // The inset keeps the 1-wide line inside the widget: at width 100 its centre runs from 0.5 to
    // 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_look.radius,
                            m_look.radius);
}

}  // namespace zizarer
