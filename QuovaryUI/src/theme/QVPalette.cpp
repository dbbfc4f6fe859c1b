// SPDX-License-Identifier: MIT
#include "quovaryui/theme/QVPalette.h"

#include <tuple>

namespace quovary {

// Defines the colour and type presets and the operations on a palette as a value. Each make
// function fills a fresh palette, with standardStatus, type and fonts setting groups of fields;
// the public preset functions build theirs once and return copies, and preset() picks one by name.
// withBrand derives a variant without touching the original, and operator== lets a theme skip a
// palette that has not changed. Colour channels and opacity run from 0 to 1, not 0 to 255.
QColor qvColor(double red, double green, double blue, double opacity) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue), static_cast<float>(opacity));
}

QColor qvOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

namespace {

// Opaque unless an alpha is given, which keeps the preset tables short.
QColor c(double r, double g, double b, double a = 1) {
    return qvColor(r, g, b, a);
}

// Fields shared by all presets: the status colours of the light presets.
void standardStatus(QVPalette& p) {
    p.toneInk = c(0.1, 0.082, 0.069);
    p.destructive = c(0.874, 0.133, 0.147);
    p.success = c(0, 0.601, 0.339);
    p.warning = c(0.896, 0.62, 0.131);
}

// Takes its settings by position. The four flags are neighbouring bools, so a swapped pair still
// compiles; their order is accentItalic, displaySerif, accentSerif, textSerif.
void type(QVPalette& p, double radius, double weight, double tracking, bool accentItalic,
          bool displaySerif, bool accentSerif, bool textSerif) {
    p.radius = radius;
    p.displayWeight = weight;
    p.displayTracking = tracking;
    p.accentItalic = accentItalic;
    p.displaySerif = displaySerif;
    p.accentSerif = accentSerif;
    p.textSerif = textSerif;
}

// Takes family names, not file names: the family is "Instrument Serif" with a space, while its
// files are listed in QVFonts as InstrumentSerif-Regular and InstrumentSerif-Italic. The mono font
// and both lowercase flags are fixed here, so a preset that needs other values must set them after
// this call.
void fonts(QVPalette& p, const char* display, const char* accent, const char* text,
           const char* sans) {
    p.displayFont = QString::fromLatin1(display);
    p.accentFont = QString::fromLatin1(accent);
    p.textFont = QString::fromLatin1(text);
    p.sansFont = QString::fromLatin1(sans);
    p.monoFont = QStringLiteral("Geist Mono");
    p.displayLowercase = true;
    p.uiLowercase = true;
}

// Light palette that QVTheme::paletteOf falls back to when a widget has no themed ancestor, so
// changing it also changes widgets outside any theme.
QVPalette makeBase() {
    QVPalette p;
    p.background = c(0.991, 0.991, 0.991);
    p.foreground = c(0.057, 0.06, 0.069);
    p.surface = c(0.965, 0.967, 0.973);
    p.card = c(1, 1, 1);
    p.primary = c(0.083, 0.086, 0.096);
    p.primaryForeground = c(0.987, 0.987, 0.987);
    p.secondary = c(0.945, 0.948, 0.953);
    p.muted = c(0.952, 0.954, 0.96);
    p.mutedForeground = c(0.349, 0.355, 0.374);
    p.accent = c(0.938, 0.941, 0.949);
    p.border = c(0.88, 0.883, 0.891);
    p.hairline = c(0.919, 0.921, 0.927);
    p.input = c(0.853, 0.857, 0.868);
    p.brand = c(0.196, 0.399, 0.894);
    p.brandForeground = c(0.987, 0.987, 0.987);
    p.brandSoft = c(0.895, 0.937, 1);
    // Same value as brand, which is what lets withBrand carry the ink along to a new brand colour.
    p.accentInk = c(0.196, 0.399, 0.894);
    standardStatus(p);
    // A weight of 750 sits right on a bound in qvFontWeight, which turns it into heavy, not bold.
    type(p, 12, 750, -0.035, false, false, false, false);
    fonts(p, "Figtree", "Figtree", "Geist", "Geist");
    p.isDark = false;
    return p;
}

// Dark counterpart of makeBase with the same brand, radius, type settings and fonts. A change to
// one of those has to be made in both functions to keep the pair alike.
QVPalette makeBaseDark() {
    QVPalette p;
    p.background = c(0.037, 0.039, 0.046);
    p.foreground = c(0.959, 0.961, 0.966);
    p.surface = c(0.062, 0.064, 0.072);
    p.card = c(0.066, 0.069, 0.076);
    p.primary = c(0.959, 0.961, 0.966);
    p.primaryForeground = c(0.057, 0.06, 0.069);
    p.secondary = c(0.11, 0.113, 0.121);
    p.muted = c(0.101, 0.104, 0.112);
    p.mutedForeground = c(0.613, 0.62, 0.641);
    p.accent = c(0.119, 0.122, 0.132);
    // Border, hairline and input are white at low alpha, so they lighten whatever lies beneath and
    // stay visible on background, surface and card alike.
    p.border = c(1, 1, 1, 0.1);
    p.hairline = c(1, 1, 1, 0.06);
    p.input = c(1, 1, 1, 0.14);
    p.brand = c(0.196, 0.399, 0.894);
    p.brandForeground = c(0.987, 0.987, 0.987);
    // The brand colour at an alpha of 0.18, set by hand. A palette derived by withBrand does not
    // keep it and gets 0.14 unless the caller passes a soft colour.
    p.brandSoft = c(0.196, 0.399, 0.894, 0.18);
    p.accentInk = c(0.196, 0.399, 0.894);
    standardStatus(p);
    type(p, 12, 750, -0.035, false, false, false, false);
    fonts(p, "Figtree", "Figtree", "Geist", "Geist");
    // Also picks the default soft opacity in withBrand and the colour scheme property that QVTheme
    // sets on the root.
    p.isDark = true;
    return p;
}

// Light preset with a serif for display and accents but Geist for running text. The serif flags
// have to agree with the families named in fonts(), since they are stored separately and nothing
// derives one from the other.
QVPalette makePaper() {
    QVPalette p;
    p.background = c(0.977, 0.966, 0.944);
    p.foreground = c(0.121, 0.099, 0.083);
    p.surface = c(0.957, 0.939, 0.907);
    p.card = c(0.993, 0.986, 0.973);
    p.primary = c(0.14, 0.118, 0.1);
    p.primaryForeground = c(0.977, 0.966, 0.944);
    p.secondary = c(0.935, 0.912, 0.876);
    p.muted = c(0.939, 0.919, 0.888);
    p.mutedForeground = c(0.402, 0.358, 0.324);
    p.accent = c(0.932, 0.906, 0.864);
    p.border = c(0.857, 0.827, 0.788);
    p.hairline = c(0.901, 0.88, 0.849);
    p.input = c(0.835, 0.801, 0.757);
    p.brand = c(0.68, 0.255, 0.111);
    p.brandForeground = c(0.987, 0.987, 0.987);
    p.brandSoft = c(0.986, 0.888, 0.825);
    p.accentInk = c(0.68, 0.255, 0.111);
    standardStatus(p);
    // A weight of 420 counts as regular in qvFontWeight, whose next step starts at 450.
    type(p, 6, 420, -0.025, true, true, true, false);
    fonts(p, "Newsreader", "Newsreader", "Geist", "Geist");
    p.isDark = false;
    return p;
}

// Dark preset in which display and accent type differ: Figtree for display, italic Instrument
// Serif for accents. That is why displaySerif is false while accentSerif is true.
QVPalette makeInk() {
    QVPalette p;
    p.background = c(0.025, 0.029, 0.037);
    p.foreground = c(0.943, 0.948, 0.959);
    p.surface = c(0.045, 0.052, 0.066);
    p.card = c(0.054, 0.06, 0.074);
    p.primary = c(0.943, 0.948, 0.959);
    p.primaryForeground = c(0.039, 0.044, 0.054);
    p.secondary = c(0.095, 0.104, 0.123);
    p.muted = c(0.079, 0.086, 0.101);
    p.mutedForeground = c(0.583, 0.597, 0.627);
    p.accent = c(0.104, 0.113, 0.132);
    p.border = c(1, 1, 1, 0.09);
    p.hairline = c(1, 1, 1, 0.055);
    p.input = c(1, 1, 1, 0.13);
    p.brand = c(0.324, 0.627, 1);
    // Dark text on the brand colour, because this blue is light; makeBaseDark puts near-white on
    // its deeper blue.
    p.brandForeground = c(0.029, 0.036, 0.052);
    p.brandSoft = c(0.324, 0.627, 1, 0.14);
    p.accentInk = c(0.324, 0.627, 1);
    standardStatus(p);
    type(p, 10, 750, -0.04, true, false, true, false);
    fonts(p, "Figtree", "Instrument Serif", "Geist", "Geist");
    p.isDark = true;
    return p;
}

// Light preset with Fraunces for display and accents. Its weight of 560 becomes semibold in
// qvFontWeight, as medium ends below 550.
QVPalette makeHearth() {
    QVPalette p;
    p.background = c(0.987, 0.964, 0.934);
    p.foreground = c(0.171, 0.103, 0.08);
    p.surface = c(0.977, 0.934, 0.887);
    p.card = c(1, 0.985, 0.965);
    p.primary = c(0.199, 0.118, 0.09);
    p.primaryForeground = c(0.99, 0.971, 0.946);
    p.secondary = c(0.958, 0.905, 0.857);
    p.muted = c(0.959, 0.914, 0.868);
    p.mutedForeground = c(0.458, 0.366, 0.325);
    p.accent = c(0.957, 0.898, 0.843);
    p.border = c(0.892, 0.833, 0.78);
    p.hairline = c(0.926, 0.882, 0.836);
    p.input = c(0.88, 0.803, 0.745);
    p.brand = c(0.736, 0.299, 0.192);
    p.brandForeground = c(0.987, 0.987, 0.987);
    p.brandSoft = c(1, 0.863, 0.802);
    p.accentInk = c(0.736, 0.299, 0.192);
    standardStatus(p);
    type(p, 18, 560, -0.03, true, true, true, false);
    fonts(p, "Fraunces", "Fraunces", "Geist", "Geist");
    p.isDark = false;
    return p;
}

// Light preset with a yellow brand, which is light enough to need the dark brandForeground set
// below.
QVPalette makeSignal() {
    QVPalette p;
    p.background = c(0.991, 0.987, 0.975);
    p.foreground = c(0.082, 0.065, 0.052);
    p.surface = c(0.98, 0.951, 0.903);
    p.card = c(0.998, 0.993, 0.982);
    p.primary = c(0.082, 0.065, 0.052);
    p.primaryForeground = c(0.991, 0.987, 0.975);
    p.secondary = c(0.945, 0.948, 0.953);
    p.muted = c(0.952, 0.954, 0.96);
    p.mutedForeground = c(0.39, 0.347, 0.313);
    p.accent = c(0.938, 0.941, 0.949);
    p.border = c(0.858, 0.842, 0.817);
    p.hairline = c(0.913, 0.893, 0.862);
    p.input = c(0.853, 0.857, 0.868);
    p.brand = c(0.954, 0.731, 0.147);
    p.brandForeground = c(0.082, 0.065, 0.052);
    p.brandSoft = c(0.996, 0.932, 0.758);
    // Differs from brand, so withBrand leaves this ink as it is.
    p.accentInk = c(0.66, 0.227, 0);
    standardStatus(p);
    // Has to follow standardStatus, which writes toneInk too and would overwrite this value.
    p.toneInk = c(0.069, 0.086, 0.123);
    type(p, 16, 400, -0.02, true, true, true, false);
    fonts(p, "Instrument Serif", "Instrument Serif", "Geist", "Geist");
    p.isDark = false;
    return p;
}

// Light preset that reverses the usual pairing: running text is the serif Newsreader, while
// display, accent and sans type are Figtree. Hence textSerif is the only flag that is true.
QVPalette makeGallery() {
    QVPalette p;
    p.background = c(0.969, 0.945, 0.91);
    p.foreground = c(0.114, 0.086, 0.067);
    p.surface = c(0.937, 0.902, 0.851);
    p.card = c(0.984, 0.969, 0.945);
    p.primary = c(0.114, 0.086, 0.067);
    p.primaryForeground = c(0.969, 0.945, 0.91);
    p.secondary = c(0.937, 0.902, 0.851);
    p.muted = c(0.937, 0.902, 0.851);
    p.mutedForeground = c(0.42, 0.373, 0.329);
    p.accent = c(0.937, 0.902, 0.851);
    // Border, hairline and input reuse the foreground colour at low alpha, so they darken whatever
    // lies beneath, as the white lines of the dark presets lighten it.
    p.border = c(0.114, 0.086, 0.067, 0.12);
    p.hairline = c(0.114, 0.086, 0.067, 0.08);
    p.input = c(0.114, 0.086, 0.067, 0.16);
    p.brand = c(0.769, 0.349, 0.184);
    p.brandForeground = c(1, 0.973, 0.945);
    p.brandSoft = c(0.953, 0.863, 0.804);
    p.accentInk = c(0.769, 0.349, 0.184);
    standardStatus(p);
    p.toneInk = c(0.09, 0.067, 0.051);
    type(p, 20, 800, -0.038, false, false, false, true);
    fonts(p, "Figtree", "Figtree", "Newsreader", "Figtree");
    p.isDark = false;
    return p;
}

// Dark preset with the type settings, fonts and brand colours of makeGallery. Surface, secondary,
// muted and accent share one colour, and so do border, hairline and input, but each is stored on
// its own and must be edited separately.
QVPalette makeEditorialDark() {
    QVPalette p;
    p.background = c(0.09, 0.082, 0.075);
    p.foreground = c(0.933, 0.906, 0.867);
    p.surface = c(0.157, 0.137, 0.118);
    p.card = c(0.129, 0.118, 0.102);
    p.primary = c(0.933, 0.906, 0.867);
    p.primaryForeground = c(0.09, 0.082, 0.075);
    p.secondary = c(0.157, 0.137, 0.118);
    p.muted = c(0.157, 0.137, 0.118);
    p.mutedForeground = c(0.71, 0.667, 0.616);
    p.accent = c(0.157, 0.137, 0.118);
    p.border = c(0.251, 0.22, 0.184);
    p.hairline = c(0.251, 0.22, 0.184);
    p.input = c(0.251, 0.22, 0.184);
    p.brand = c(0.769, 0.349, 0.184);
    p.brandForeground = c(1, 0.973, 0.945);
    p.brandSoft = c(0.953, 0.863, 0.804);
    // Not equal to brand, so a new brand passed to withBrand does not change it.
    p.accentInk = c(0.82, 0.702, 0.6);
    standardStatus(p);
    // This and the lighter destructive red below replace values from standardStatus, so both must
    // come after that call.
    p.toneInk = c(0.09, 0.067, 0.051);
    p.destructive = c(0.981, 0.533, 0.503);
    type(p, 20, 800, -0.038, false, false, false, true);
    fonts(p, "Figtree", "Figtree", "Newsreader", "Figtree");
    p.isDark = true;
    return p;
}

}  // namespace

// Function-local statics: built once on first use, safely across threads.
QVPalette QVPalette::base() {
    static const QVPalette value = makeBase();
    return value;
}
QVPalette QVPalette::baseDark() {
    static const QVPalette value = makeBaseDark();
    return value;
}
QVPalette QVPalette::paper() {
    static const QVPalette value = makePaper();
    return value;
}
QVPalette QVPalette::ink() {
    static const QVPalette value = makeInk();
    return value;
}
QVPalette QVPalette::hearth() {
    static const QVPalette value = makeHearth();
    return value;
}
QVPalette QVPalette::signal() {
    static const QVPalette value = makeSignal();
    return value;
}
QVPalette QVPalette::gallery() {
    static const QVPalette value = makeGallery();
    return value;
}
QVPalette QVPalette::editorialDark() {
    static const QVPalette value = makeEditorialDark();
    return value;
}

// The order is tied to the factories table in preset(), which uses a position in this list as its
// index.
const QStringList& QVPalette::presetNames() {
    static const QStringList names = {QStringLiteral("base"),    QStringLiteral("baseDark"),
                                      QStringLiteral("paper"),   QStringLiteral("ink"),
                                      QStringLiteral("hearth"),  QStringLiteral("signal"),
                                      QStringLiteral("gallery"), QStringLiteral("editorialDark")};
    return names;
}

// Finds the name in presetNames() and calls the factory at the same position: "ink" has index 3
// and yields QVPalette::ink. The match is exact and case-sensitive, and an unknown name gives
// nullopt.
std::optional<QVPalette> QVPalette::preset(const QString& name) {
    using Factory = QVPalette (*)();
    // A new preset must go into this table and into presetNames() at the same place. A name
    // without a factory would read past the end of the array.
    static const Factory factories[] = {
        &QVPalette::base,   &QVPalette::baseDark, &QVPalette::paper,   &QVPalette::ink,
        &QVPalette::hearth, &QVPalette::signal,   &QVPalette::gallery, &QVPalette::editorialDark};
    const qsizetype index = presetNames().indexOf(name);
    if (index < 0) {
        return std::nullopt;
    }
    return factories[index]();
}

// Pairs each colour's name with a pointer to its member, so a caller can loop over the colours of
// a palette instead of naming them. A new colour needs an entry here, a larger array size in the
// return type and the local, and a place in operator==.
const std::array<QVPalette::ColorField, 21>& QVPalette::colorFields() {
    static const std::array<ColorField, 21> fields = {{
        {"background", &QVPalette::background},
        {"foreground", &QVPalette::foreground},
        {"surface", &QVPalette::surface},
        {"card", &QVPalette::card},
        {"primary", &QVPalette::primary},
        {"primaryForeground", &QVPalette::primaryForeground},
        {"secondary", &QVPalette::secondary},
        {"muted", &QVPalette::muted},
        {"mutedForeground", &QVPalette::mutedForeground},
        {"accent", &QVPalette::accent},
        {"border", &QVPalette::border},
        {"hairline", &QVPalette::hairline},
        {"input", &QVPalette::input},
        {"brand", &QVPalette::brand},
        {"brandForeground", &QVPalette::brandForeground},
        {"brandSoft", &QVPalette::brandSoft},
        {"accentInk", &QVPalette::accentInk},
        {"toneInk", &QVPalette::toneInk},
        {"destructive", &QVPalette::destructive},
        {"success", &QVPalette::success},
        {"warning", &QVPalette::warning},
    }};
    return fields;
}

// Works on a copy and leaves this palette unchanged. Without a foreground the current
// brandForeground stays, so pass one when the new brand needs a different contrast.
QVPalette QVPalette::withBrand(const QColor& newBrand, const std::optional<QColor>& foreground,
                               const std::optional<QColor>& soft) const {
    QVPalette result = *this;
    // The ink follows only where it was equal to the old brand. In base it does; in signal and
    // editorialDark, which have an ink of their own, it stays.
    if (accentInk == brand) {
        result.accentInk = newBrand;
    }
    if (foreground) {
        result.brandForeground = *foreground;
    }
    // For an opaque brand the default alpha is 0.14 on a dark palette and 0.12 on a light one. A
    // brand with alpha 0.5 on a light palette gets 0.06, because qvOpacity multiplies.
    result.brandSoft = soft ? *soft : qvOpacity(newBrand, isDark ? 0.14 : 0.12);
    result.brand = newBrand;
    return result;
}

// Compares through tuples of references, so no field is copied. QVTheme::setPalette returns early
// when palettes are equal, so a field missing from these lists could change without the widgets
// being told.
bool QVPalette::operator==(const QVPalette& o) const {
    auto colours = [](const QVPalette& p) {
        return std::tie(p.background, p.foreground, p.surface, p.card, p.primary,
                        p.primaryForeground, p.secondary, p.muted, p.mutedForeground, p.accent,
                        p.border, p.hairline, p.input, p.brand, p.brandForeground, p.brandSoft,
                        p.accentInk, p.toneInk, p.destructive, p.success, p.warning);
    };
    auto rest = [](const QVPalette& p) {
        return std::tie(p.radius, p.displayWeight, p.displayTracking, p.accentItalic,
                        p.displaySerif, p.accentSerif, p.textSerif, p.displayFont, p.accentFont,
                        p.textFont, p.sansFont, p.monoFont, p.displayLowercase, p.uiLowercase,
                        p.isDark);
    };
    return colours(*this) == colours(o) && rest(*this) == rest(o);
}

}  // namespace quovary
