// SPDX-License-Identifier: MIT
// The look of the kit's buttons: four kinds on a capsule.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

#include "quovaryui/theme/QVPalette.h"

namespace quovary {

// The measures and colours of a kit button, read from a palette. Pure.
class QVButtonStyle {
public:
    enum class Kind { brand, solid, outline, link };

    struct Colors {
        QColor label;
        std::optional<QColor> fill;  // capsule behind the label
        std::optional<QColor> ring;  // 1-point capsule ring over the label, inside the edge
    };

    // brand: brandForeground on a brand capsule; solid: primaryForeground on a
    // primary capsule; outline: foreground with a ring in border; link:
    // brand text alone.
    static Colors colors(Kind kind, const QVPalette& palette);

    // 22 points on each side (4 for link), no vertical padding.
    static double horizontalPadding(Kind kind);
    // 46 points (32 for link).
    static double minimumHeight(Kind kind);

    // The palette's display font at 16 points, semibold.
    static QFont labelFont(const QVPalette& palette);
    // `text` in lower case when the palette's uiLowercase is set, otherwise as
    // written.
    static QString labelText(const QString& text, const QVPalette& palette);

    static constexpr double kFontSize = 16;
    static constexpr double kRingWidth = 1;
    static constexpr double kPressedScale = 0.98;
    static constexpr double kPressedOpacity = 0.9;
    static constexpr double kSymbolSpacing = 6;
};

}  // namespace quovary
