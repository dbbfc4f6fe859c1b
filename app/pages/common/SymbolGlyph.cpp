// SPDX-License-Identifier: MIT
#include "pages/common/SymbolGlyph.h"

#include <QPainter>

#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

// Paints one named icon in a fixed square, asking the colour function again at every paint, so
// `colour` must hold a callable.
SymbolGlyph::SymbolGlyph(QString symbol, std::function<QColor()> colour, int size, QWidget* parent)
    : DecorativeWidget(parent), m_symbol(std::move(symbol)), m_colour(std::move(colour)) {
    setFixedSize(size, size);
}

void SymbolGlyph::setInset(double share) {
    m_inset = share;
    update();
}

void SymbolGlyph::setSymbol(const QString& symbol) {
    if (symbol != m_symbol) {
        m_symbol = symbol;
        update();
    }
}

void SymbolGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset applies to both sides: a share of 0.1 in a 40-point square gives a margin of 4 and
    // leaves 32 points for the symbol.
    const double margin = m_inset * width();
    quovary::QVIcons::paint(&painter, QRectF(rect()).adjusted(margin, margin, -margin, -margin),
                            m_symbol, m_colour());
}

}  // namespace zizarer
