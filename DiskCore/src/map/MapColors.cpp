// SPDX-License-Identifier: MIT
#include "diskcore/map/MapColors.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace diskcore {

namespace {

// Works out tile fills capped in brightness and colours derived from file extensions. Fills are
// dimmed until their relative luminance, computed from linearised sRGB channels, meets a ceiling.
// Extension colours go from name to lower-case key to hash, and the hash picks either a hue and
// saturation or a palette slot, so equal extensions share a colour.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

MapRgb scaled(MapRgb c, double k) { return {c.red * k, c.green * k, c.blue * k}; }

// Eight distinct fixed colours in the order blue, orange, cyan, purple,
// yellow, pink, grey, green (the usual system colours).
constexpr std::array<MapRgb, 8> kColorBlindPalette{{
    {0.04, 0.52, 1.00},
    {1.00, 0.62, 0.04},
    {0.39, 0.82, 1.00},
    {0.75, 0.35, 0.95},
    {1.00, 0.84, 0.04},
    {1.00, 0.22, 0.37},
    {0.56, 0.56, 0.58},
    {0.19, 0.82, 0.35},
}};

}  // namespace

double MapTileFill::luminance(MapRgb c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

MapRgb MapTileFill::resolved(MapRgb base, double intensity) {
    const MapRgb darkened = scaled(base, 0.9);
    double scale = 1;
    if (luminance(darkened) > 0.14) {
        // `low` always meets the ceiling, since scale 0 is black, so it is the bound to return. A
        // white base ends near 0.41 per channel at full intensity.
        double low = 0, high = 1;
        for (int step = 0; step < 24; ++step) {
            const double mid = (low + high) / 2;
            if (luminance(scaled(darkened, mid)) <= 0.14) {
                low = mid;
            } else {
                high = mid;
            }
        }
        scale = low;
    }
    // NaN would pass through clamp, so it is mapped to black first. An intensity of 0.45 gives
    // factor 0.5, and 0.9 or more gives 1.
    const double factor = std::isnan(intensity) ? 0 : std::clamp(intensity / 0.9, 0.0, 1.0);
    return scaled(darkened, scale * factor);
}

std::string FileExtensionPalette::extensionKey(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) {
        fileName = fileName.substr(slash + 1);
    }
    const size_t dot = fileName.rfind('.');
    // A leading or trailing dot does not start an extension: ".profile" and "name." have none,
    // while "a/B.TAR.GZ" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) {
        return "(no extension)";
    }
    std::string ext(fileName.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext;
}

uint64_t FileExtensionPalette::extensionHash(std::string_view fileName) {
    uint64_t h = 0xcbf29ce484222325ULL;
    // This is 64-bit FNV-1a. The bytes must be unsigned, or non-ASCII ones would be sign-extended
    // and change the hash.
    for (unsigned char byte : extensionKey(fileName)) {
        h ^= byte;
        h *= 0x100000001b3ULL;
    }
    return h;
}

MapRgb FileExtensionPalette::color(std::string_view fileName) {
    const uint64_t h = extensionHash(fileName);
    // Gives 72 hues 5 degrees apart, with saturation 0.52, 0.64 or 0.76 taken from higher hash
    // bits.
    return fromHsb(static_cast<double>(h % 72) / 72.0, 0.52 + 0.12 * static_cast<double>((h >> 8) % 3), 0.68);
}

int FileExtensionPalette::colorBlindSlot(std::string_view fileName) {
    // The modulus must not exceed the palette size, as the slot indexes it directly.
    return static_cast<int>(extensionHash(fileName) % 8);
}

MapRgb FileExtensionPalette::colorBlindColor(std::string_view fileName) {
    return kColorBlindPalette[static_cast<size_t>(colorBlindSlot(fileName))];
}

MapRgb FileExtensionPalette::fromHsb(double hue, double saturation, double brightness) {
    // Negative hues become 0 and a hue of 1 wraps to 0. Hue 0.5 gives h = 3 and f = 0, so sector 3
    // yields {p, v, v}, a cyan.
    const double h = std::fmod(std::max(hue, 0.0), 1.0) * 6;
    const int sector = static_cast<int>(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    const double v = brightness, p = v * (1 - saturation), q = v * (1 - saturation * f),
                 t = v * (1 - saturation * (1 - f));
    switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

}  // namespace diskcore
