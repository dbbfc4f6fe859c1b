// SPDX-License-Identifier: MIT
#include "pages/common/AgentSymbol.h"

#include <QPainter>

#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

// Fixes the square once and leaves the colour to paintEvent, which calls the stored function each
// time, so whatever that function refers to must outlive the widget.
AgentSymbol::AgentSymbol(QString symbol, std::function<QColor()> colour, int side, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_colour(std::move(colour)) {
    setFixedSize(side, side);
    setAccessibleName(m_symbol);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AgentSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A side of 16 leaves the symbol 14 × 14.
    quovary::QVIcons::paint(&painter, QRectF(rect()).adjusted(1, 1, -1, -1), m_symbol, m_colour());
}

}  // namespace zizarer
