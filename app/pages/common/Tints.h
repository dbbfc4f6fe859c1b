// SPDX-License-Identifier: MIT
// The accent colours of the pages and the stable colour of a name.
#pragma once

#include <QColor>
#include <array>
#include <cstdint>
#include <string_view>

namespace zizarer {

// Accent colours for secondary text, icons, bars, borders and highlights.
// `mint` and `secondaryText` follow the appearance (AppColors); the four
// others are fixed sRGB colours. Interface thread only.
class Tints {
public:
    static QColor electricBlue();   // (0.33, 0.58, 0.83)
    static QColor mint();           // AppColors::mint()
    static QColor secondaryText();  // AppColors::secondary()
    static QColor coral();          // (0.90, 0.46, 0.40)
    static QColor yellow();         // (0.87, 0.67, 0.28)
    static QColor cyan();           // (0.27, 0.70, 0.75)

    // The name palette: mint, electricBlue, coral, yellow, cyan.
    static std::array<QColor, 5> colors();

    // The 64-bit FNV-1a hash of the name's bytes (no folding, no
    // normalisation). Pure; any thread.
    static uint64_t nameHash(std::string_view name);
    // The index into colors() of `name`: nameHash(name) % 5. Pure.
    static size_t nameIndex(std::string_view name) { return static_cast<size_t>(nameHash(name) % 5); }
    // The stable colour of `name`: the same name gives the same colour on
    // every run and every machine.
    static QColor forName(std::string_view name) { return colors()[nameIndex(name)]; }
    // The colour of a top-level location: "users" (and "home", its Linux
    // counterpart) electric blue, "applications" mint, "system" coral,
    // "library" yellow, compared lower-cased; any other name forName() of
    // the unchanged name.
    static QColor forLocation(std::string_view name);
};

}  // namespace zizarer
