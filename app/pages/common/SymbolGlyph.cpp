// SPDX-License-Identifier: MIT
#include "pages/common/SymbolGlyph.h"

#include <QPainter>

#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

SymbolGlyph::SymbolGlyph(QString symbol, std::function<QColor()> colour, int size, QWidget* parent)
    : DecorativeWidget(parent), m_symbol(std::move(symbol)), m_colour(std::move(colour)) {
    setFixedSize(size, size);
}

void SymbolGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    quovary::QVIcons::paint(&painter, QRectF(rect()), m_symbol, m_colour());
}

}  // namespace zizarer
