// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVLede.h"

#include "quovaryui/text/QVFonts.h"

namespace quovary {

// Shows one string in the palette's text font at 19 pixels, regular weight and muted colour, with
// its own line spacing. setText only marks the view dirty; buildBlock does the styling when the
// base view next needs the block.
QVLede::QVLede(const QString& text, QWidget* parent) : QVTextView(parent), m_text(text) {}

void QVLede::setText(const QString& text) {
    m_text = text;
    invalidateText();
}

QFont QVLede::ledeFont(const QVPalette& palette) {
    return QVFonts::font(palette.textFont, 19, std::nullopt, false,
                         QVFonts::styleHint(palette.textSerif));
}

void QVLede::buildBlock(const QVPalette& palette, QVTextBlock& block) const {
    block.setRuns({{m_text, ledeFont(palette), palette.mutedForeground}});
    block.setLineSpacing(kLineSpacing);
}

}  // namespace quovary
