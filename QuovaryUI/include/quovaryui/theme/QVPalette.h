// SPDX-License-Identifier: MIT
// The kit's design tokens: colours, corner radius, display type and font names.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace quovary {

// One palette: every kit widget takes its colours, radius, display-type
// settings and font names from the palette of its window (see QVTheme). A
// plain value: copy a preset and change any field. Colours are sRGB.
struct QVPalette {
    QColor background;             // page background
    QColor foreground;             // default content colour, main run of titles, outline label
    QColor surface;                // carried for callers
    QColor card;                   // card fill
    QColor primary;                // solid button fill
    QColor primaryForeground;      // label on primary
    QColor secondary;              // carried for callers
    QColor muted;                  // carried for callers
    QColor mutedForeground;        // quiet text: ledes, neutral pills
    QColor accent;                 // carried for callers
    QColor border;                 // ring of the outline button
    QColor hairline;               // 1-point card border
    QColor input;                  // carried for callers
    QColor brand;                  // tint, eyebrows, brand button, link label, brand pill
    QColor brandForeground;        // label on brand
    QColor brandSoft;              // a faint form of the brand colour
    QColor accentInk;              // accent run of display titles
    QColor toneInk;                // near-black in every preset
    QColor destructive;            // danger pill
    QColor success;                // success pill
    QColor warning;                // warning pill
    double radius = 12;            // base corner radius in points; cards use radius + 4
    double displayWeight = 750;    // CSS weight (100-900) of the display face
    double displayTracking = 0;    // letter spacing of titles as a fraction of the size
    bool accentItalic = false;     // accent run of titles is italic
    bool displaySerif = false;     // the display face is a serif face
    bool accentSerif = false;      // the accent face is a serif face
    bool textSerif = false;        // the text face is a serif face
    QString displayFont;           // titles, eyebrows, button labels
    QString accentFont;            // accent run of titles
    QString textFont;              // running text such as ledes
    QString sansFont;              // the window's body font
    QString monoFont;              // monospaced labels such as status pills
    bool displayLowercase = true;  // titles show in lower case
    bool uiLowercase = true;       // button labels show in lower case
    bool isDark = false;           // dark palette: colour scheme, soft brand, card shadow

    // The eight presets. Each call returns a copy of a value built once on
    // first use (thread-safe); changing the copy never changes the preset.
    static QVPalette base();
    static QVPalette baseDark();
    static QVPalette paper();
    static QVPalette ink();
    static QVPalette hearth();
    static QVPalette signal();
    static QVPalette gallery();
    static QVPalette editorialDark();

    // "base", "baseDark", "paper", "ink", "hearth", "signal", "gallery",
    // "editorialDark", in that order.
    static const QStringList& presetNames();
    // The preset of that exact name, or nothing for an unknown name.
    static std::optional<QVPalette> preset(const QString& name);

    // A copy with a new brand colour. accentInk follows the brand when it
    // equalled the old brand; brandForeground becomes `foreground` when
    // given; brandSoft becomes `soft`, or the brand at opacity 0.14 (dark
    // palette) / 0.12 (light palette) when none is given. Every other field is
    // copied. The receiver is not changed. (The field `brand` takes the
    // name, so the operation is called withBrand.)
    QVPalette withBrand(const QColor& brand, const std::optional<QColor>& foreground = std::nullopt,
                        const std::optional<QColor>& soft = std::nullopt) const;

    // The 21 colour fields in declaration order, with their names.
    struct ColorField {
        const char* name;
        QColor QVPalette::*member;
    };
    static const std::array<ColorField, 21>& colorFields();

    // All 36 fields in declaration order: colour equality, numeric equality
    // (a NaN never compares equal) and string equality.
    bool operator==(const QVPalette& other) const;
    bool operator!=(const QVPalette& other) const { return !(*this == other); }
};

// An sRGB colour from red, green, blue and opacity components in 0...1.
QColor qvColor(double red, double green, double blue, double opacity = 1);

// `color` with its opacity multiplied by `opacity`.
QColor qvOpacity(const QColor& color, double opacity);

}  // namespace quovary
