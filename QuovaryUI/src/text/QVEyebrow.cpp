// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVEyebrow.h"

#include "quovaryui/text/QVFonts.h"

namespace quovary {

// Shows a single string in a 13 pixel semibold display font and the brand colour. setText only
// stores the string and invalidates; the base view later calls buildBlock to style it from the
// current palette.
QVEyebrow::QVEyebrow(const QString& text, QWidget* parent) : QVTextView(parent), m_text(text) {}

void QVEyebrow::setText(const QString& text) {
    m_text = text;
    invalidateText();
}

QFont QVEyebrow::eyebrowFont(const QVPalette& palette) {
    return QVFonts::font(palette.displayFont, 13, QVFontWeight::semibold, false,
                         QVFonts::styleHint(palette.displaySerif));
}

void QVEyebrow::buildBlock(const QVPalette& palette, QVTextBlock& block) const {
    block.setRuns({{m_text, eyebrowFont(palette), palette.brand}});
    block.setLineSpacing(0);
}

}  // namespace quovary
