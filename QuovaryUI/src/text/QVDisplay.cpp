// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVDisplay.h"

#include <QLocale>

#include "quovaryui/text/QVFonts.h"

namespace quovary {

// Turns a title and an optional accent into runs of styled text. The setters store their value and
// call invalidateText(); buildBlock() then makes the runs from the stored values and the palette
// it is handed, with fonts from titleFont() and accentFont().
QVDisplay::QVDisplay(const QString& text, std::optional<QString> accent, double size,
                     QWidget* parent)
    : QVTextView(parent), m_text(text), m_accent(std::move(accent)), m_size(size) {}

void QVDisplay::setText(const QString& text) {
    m_text = text;
    invalidateText();
}

void QVDisplay::setAccent(std::optional<QString> accent) {
    m_accent = std::move(accent);
    invalidateText();
}

void QVDisplay::setSize(double size) {
    m_size = size;
    invalidateText();
}

double QVDisplay::tracking(const QVPalette& palette, double size) {
    // The palette's tracking is a share of the size: -0.02 at size 50 gives -1 between letters.
    return size * palette.displayTracking;
}

QFont QVDisplay::titleFont(const QVPalette& palette, double size) {
    QFont font = QVFonts::font(palette.displayFont, size, qvFontWeight(palette.displayWeight),
                               false, QVFonts::styleHint(palette.displaySerif));
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking(palette, size));
    return font;
}

QFont QVDisplay::accentFont(const QVPalette& palette, double size) {
    QFont font;
    // A separate accent font is requested without a weight, while an accent in the display font
    // keeps the display weight and differs only by its italic setting.
    if (palette.accentFont != palette.displayFont) {
        font = QVFonts::font(palette.accentFont, size, std::nullopt, palette.accentItalic,
                             QVFonts::styleHint(palette.accentSerif));
    } else {
        font = QVFonts::font(palette.displayFont, size, qvFontWeight(palette.displayWeight),
                             palette.accentItalic, QVFonts::styleHint(palette.displaySerif));
    }
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking(palette, size));
    return font;
}

void QVDisplay::buildBlock(const QVPalette& palette, QVTextBlock& block) const {
    // Lowercasing follows the default locale and changes only what is shown; the stored text keeps
    // its case.
    auto shown = [&](const QString& text) {
        return palette.displayLowercase ? QLocale().toLower(text) : text;
    };
    QList<QVTextRun> runs = {{shown(m_text), titleFont(palette, m_size), palette.foreground}};
    if (m_accent) {
        // The space belongs to the accent's run, so a title without an accent has no trailing
        // space.
        runs.append({QStringLiteral(" ") + shown(*m_accent), accentFont(palette, m_size),
                     palette.accentInk});
    }
    block.setRuns(std::move(runs));
    block.setLineSpacing(0);
}

}  // namespace quovary
