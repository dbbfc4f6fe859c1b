// SPDX-License-Identifier: MIT
// The colour rules of the storage map that need no toolkit: the fill of a
// tile made from its base colour, and the stable colour of a file extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace diskcore {

// An sRGB colour, components 0...1, opaque.
struct MapRgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const MapRgb&, const MapRgb&) = default;
};

class MapTileFill {
public:
    // The WCAG 2 relative luminance of an sRGB colour.
    static double luminance(MapRgb colour);
    // The fill of a tile: the base colour × 0.9, darkened by the largest
    // scale (24 bisection steps) that keeps its luminance at or under 0.14,
    // then multiplied by clamp(intensity ÷ 0.9, 0, 1). Pure; any thread.
    static MapRgb resolved(MapRgb base, double intensity);
};

class FileExtensionPalette {
public:
    // The lower-cased extension of a file name ("(no extension)" when it has
    // none): the text after the last dot of the name, unless that dot starts
    // or ends the name.
    static std::string extensionKey(std::string_view fileName);
    // The 64-bit FNV-1a hash of the extension key.
    static uint64_t extensionHash(std::string_view fileName);
    // Hue (h mod 72) ÷ 72, saturation 0.52, 0.64 or 0.76 by ((h >> 8) mod 3),
    // brightness 0.68.
    static MapRgb color(std::string_view fileName);
    // The colour-blind palette slot 0...7 (h mod 8) of blue, orange, cyan,
    // purple, yellow, pink, grey, green.
    static int colorBlindSlot(std::string_view fileName);
    static MapRgb colorBlindColor(std::string_view fileName);
    // An HSB colour in sRGB.
    static MapRgb fromHsb(double hue, double saturation, double brightness);
};

}  // namespace diskcore
