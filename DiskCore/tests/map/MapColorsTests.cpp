// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/map/MapColors.h"

namespace diskcore {
namespace {

// Pins the colours a map tile can get: hue, saturation and colour-blind slot picked by a hash of
// the name's extension, the conversion from HSB, and the darkening of a base colour by intensity.
// The hash results are written as literals, so a change that moves an extension to another colour
// fails here.
TEST(FileExtensionPaletteTest, ExamplesAndFolding) {
    const uint64_t txt = FileExtensionPalette::extensionHash("notes.txt");
    EXPECT_EQ(txt % 72, 55u);
    EXPECT_EQ((txt >> 8) % 3, 1u);  // saturation 0.64
    EXPECT_EQ(FileExtensionPalette::colorBlindSlot("notes.txt"), 7);
    const uint64_t none = FileExtensionPalette::extensionHash("Makefile");
    EXPECT_EQ(none % 72, 40u);
    EXPECT_EQ((none >> 8) % 3, 2u);  // saturation 0.76
    EXPECT_EQ(FileExtensionPalette::colorBlindSlot("Makefile"), 0);

    struct Case {
        const char* name;
        const char* key;
    };
    // Only the part after the last dot counts, in lower case; a name whose only dot comes first or
    // last has no extension.
    for (const Case& c : {Case{"photo.JPG", "jpg"}, Case{"photo.jpg", "jpg"}, Case{"a.tar.GZ", "gz"},
                          Case{".bashrc", "(no extension)"}, Case{"trailing.", "(no extension)"},
                          Case{"README", "(no extension)"}}) {
        EXPECT_EQ(FileExtensionPalette::extensionKey(c.name), c.key) << c.name;
    }
    EXPECT_EQ(FileExtensionPalette::color("A.JPG"), FileExtensionPalette::color("b.jpg"));
}

TEST(FileExtensionPaletteTest, HsbConversion) {
    const MapRgb red = FileExtensionPalette::fromHsb(0, 1, 1);
    EXPECT_EQ(red, (MapRgb{1, 0, 0}));
    const MapRgb c = FileExtensionPalette::fromHsb(55.0 / 72, 0.64, 0.68);
    EXPECT_NEAR(std::max({c.red, c.green, c.blue}), 0.68, 1e-12);
    // The smallest channel is brightness times (1 - saturation), here 1 - 0.64 = 0.36.
    EXPECT_NEAR(std::min({c.red, c.green, c.blue}), 0.68 * 0.36, 1e-12);
}

TEST(MapTileFillTest, TableOfFills) {
    struct Case {
        MapRgb base;
        double intensity;
        MapRgb expected;
        double tolerance;
    };
    // The intensity factor is intensity / 0.9 held to 0...1: 0.18 gives 0.2, 1.5 gives 1 and -1
    // gives 0.
    const double dark = 0.2 * 0.9;
    const std::vector<Case> cases = {
        // White darkens to grey about 0.41 (scale about 0.456).
        {{1, 1, 1}, 0.9, {0.41, 0.41, 0.41}, 0.005},
        // A dark colour is only multiplied by 0.9 and the intensity factor.
        {{0.2, 0.2, 0.2}, 0.9, {dark, dark, dark}, 1e-12},
        {{0.2, 0.2, 0.2}, 0.18, {dark * 0.2, dark * 0.2, dark * 0.2}, 1e-12},
        {{0.2, 0.2, 0.2}, 1.5, {dark, dark, dark}, 1e-12},
        {{0.2, 0.2, 0.2}, -1, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        const MapRgb got = MapTileFill::resolved(c.base, c.intensity);
        EXPECT_NEAR(got.red, c.expected.red, c.tolerance);
        EXPECT_NEAR(got.green, c.expected.green, c.tolerance);
        EXPECT_NEAR(got.blue, c.expected.blue, c.tolerance);
    }
    // A bright colour at full intensity is darkened until its luminance is at most 0.14.
    EXPECT_LE(MapTileFill::luminance(MapTileFill::resolved({0.42, 0.79, 0.62}, 0.9)), 0.14);
}

}  // namespace
}  // namespace diskcore
