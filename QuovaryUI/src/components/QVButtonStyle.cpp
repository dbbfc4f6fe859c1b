// SPDX-License-Identifier: MIT
#include "quovaryui/components/QVButtonStyle.h"

#include <QLocale>

#include "quovaryui/text/QVFonts.h"

namespace quovary {

// Supplies a button's look as plain functions of a kind and a palette, with no state kept between
// calls. An absent second or third colour means that the kind has no fill or no border. Link is
// the compact kind, with smaller padding and height than the others.
QVButtonStyle::Colors QVButtonStyle::colors(Kind kind, const QVPalette& palette) {
    switch (kind) {
        case Kind::brand:
            return {palette.brandForeground, palette.brand, std::nullopt};
        case Kind::solid:
            return {palette.primaryForeground, palette.primary, std::nullopt};
        case Kind::outline:
            return {palette.foreground, std::nullopt, palette.border};
        case Kind::link:
            return {palette.brand, std::nullopt, std::nullopt};
    }
    // A kind without a case above gets plain foreground text with no fill or border.
    return {palette.foreground, std::nullopt, std::nullopt};
}

double QVButtonStyle::horizontalPadding(Kind kind) {
    return kind == Kind::link ? 4 : 22;
}

double QVButtonStyle::minimumHeight(Kind kind) {
    return kind == Kind::link ? 32 : 46;
}

QFont QVButtonStyle::labelFont(const QVPalette& palette) {
    return QVFonts::font(palette.displayFont, kFontSize, QVFontWeight::semibold, false,
                         QVFonts::styleHint(palette.displaySerif));
}

QString QVButtonStyle::labelText(const QString& text, const QVPalette& palette) {
    // Lowercases by the default locale's rules, not by QString's locale-independent ones.
    return palette.uiLowercase ? QLocale().toLower(text) : text;
}

}  // namespace quovary
