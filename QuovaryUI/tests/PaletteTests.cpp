// SPDX-License-Identifier: MIT
// The palette presets, the brand operation and equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PresetTable.h"
#include "quovaryui/theme/QVPalette.h"

using namespace quovary;

namespace {

// Finds a colour by its field name and reads it through the member pointer in the table. The
// result refers into the given palette, so that palette must outlive it. An unknown name records a
// failure and yields an invalid colour, so the test goes on to its other fields.
const QColor& colourField(const QVPalette& p, std::string_view field) {
    for (const auto& entry : QVPalette::colorFields()) {
        if (field == entry.name) {
            return p.*entry.member;
        }
    }
    ADD_FAILURE() << "no colour field " << field;
    // Static, so the returned reference stays valid after the function ends.
    static const QColor none;
    return none;
}

// QColor keeps 16 bits per channel.
constexpr double kTolerance = 1.0 / 65535 + 1e-9;

// Compares channel by channel within the precision of QColor, and labels each failure with the
// preset and field.
void expectColour(const QColor& colour, const std::array<double, 4>& rgba,
                  const std::string& what) {
    EXPECT_NEAR(colour.redF(), rgba[0], kTolerance) << what;
    EXPECT_NEAR(colour.greenF(), rgba[1], kTolerance) << what;
    EXPECT_NEAR(colour.blueF(), rgba[2], kTolerance) << what;
    EXPECT_NEAR(colour.alphaF(), rgba[3], kTolerance) << what;
}

}  // namespace

// Looks each expected colour up by name, so the order of the colours in a row does not matter
// here; the next test checks the order. Numbers such as the radius and tracking are compared
// exactly, unlike the colours, since nothing rounds them to channel steps.
TEST(QVPaletteTest, PresetsMatchTheirTablesFieldByField) {
    ASSERT_EQ(QVPalette::presetNames().size(), 8);
    for (const auto& row : test::kPresetRows) {
        SCOPED_TRACE(row.name);
        const auto preset = QVPalette::preset(QString::fromLatin1(row.name));
        // The checks below dereference the optional, so an unknown preset has to end the test.
        ASSERT_TRUE(preset.has_value());
        for (const auto& colour : row.colours) {
            expectColour(colourField(*preset, colour.field), colour.rgba,
                         std::string(row.name) + "." + colour.field);
        }
        EXPECT_EQ(preset->radius, row.radius);
        EXPECT_EQ(preset->displayWeight, row.displayWeight);
        EXPECT_EQ(preset->displayTracking, row.displayTracking);
        EXPECT_EQ(preset->accentItalic, row.accentItalic);
        EXPECT_EQ(preset->displaySerif, row.displaySerif);
        EXPECT_EQ(preset->accentSerif, row.accentSerif);
        EXPECT_EQ(preset->textSerif, row.textSerif);
        EXPECT_EQ(preset->displayFont, QString::fromLatin1(row.displayFont));
        EXPECT_EQ(preset->accentFont, QString::fromLatin1(row.accentFont));
        EXPECT_EQ(preset->textFont, QString::fromLatin1(row.textFont));
        EXPECT_EQ(preset->sansFont, QString::fromLatin1(row.sansFont));
        EXPECT_EQ(preset->monoFont, QString::fromLatin1(row.monoFont));
        EXPECT_EQ(preset->displayLowercase, row.displayLowercase);
        EXPECT_EQ(preset->uiLowercase, row.uiLowercase);
        EXPECT_EQ(preset->isDark, row.isDark);
    }
}

TEST(QVPaletteTest, ColourFieldsAreTheTwentyOneInOrder) {
    const auto& fields = QVPalette::colorFields();
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(fields.size(), test::kPresetRows[0].colours.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_STREQ(fields[i].name, test::kPresetRows[0].colours[i].field);
    }
}

TEST(QVPaletteTest, PresetNamesAndLookup) {
    EXPECT_EQ(QVPalette::presetNames(), QStringList({"base", "baseDark", "paper", "ink", "hearth",
                                                     "signal", "gallery", "editorialDark"}));
    EXPECT_EQ(*QVPalette::preset("ink"), QVPalette::ink());
    // Lookup is case-sensitive, and a name that is not found gives an empty optional, not a
    // default palette.
    EXPECT_FALSE(QVPalette::preset("Ink").has_value());
    EXPECT_FALSE(QVPalette::preset("").has_value());
}

TEST(QVPaletteTest, EveryPresetShowsTitlesAndLabelsInLowerCase) {
    for (const QString& name : QVPalette::presetNames()) {
        const QVPalette p = *QVPalette::preset(name);
        EXPECT_TRUE(p.displayLowercase && p.uiLowercase) << name.toStdString();
    }
}

TEST(QVPaletteTest, ChangingACopyLeavesThePresetAlone) {
    QVPalette copy = QVPalette::paper();
    EXPECT_EQ(copy, QVPalette::paper());
    copy.radius = 99;
    copy.brand = Qt::green;
    // The edits to the copy must not reach what paper() returns next.
    EXPECT_EQ(QVPalette::paper().radius, 6);
    EXPECT_NE(copy, QVPalette::paper());
}

// Changes one field at a time, a font name, a flag and a number, and expects each alone to make
// the palettes differ. A field added to the palette has to take part in the comparison too.
TEST(QVPaletteTest, EqualityComparesEveryField) {
    QVPalette mono = QVPalette::base();
    mono.monoFont = QStringLiteral("DejaVu Sans Mono");
    EXPECT_NE(mono, QVPalette::base());

    QVPalette flag = QVPalette::base();
    flag.isDark = true;
    EXPECT_NE(flag, QVPalette::base());

    QVPalette nan = QVPalette::base();
    nan.displayTracking = std::numeric_limits<double>::quiet_NaN();
    // Holds even for an object compared with itself, so equality may not take a shortcut through
    // matching addresses or bytes.
    EXPECT_NE(nan, nan);  // a value that is not a number is never equal

    EXPECT_NE(QVPalette::baseDark(), QVPalette::base());
}

TEST(QVPaletteTest, WithBrandOnInkMovesAccentInkAndUsesDarkSoftOpacity) {
    const QColor mint = qvColor(0.42, 0.79, 0.62);
    const QVPalette ink = QVPalette::ink();
    const QVPalette branded = ink.withBrand(mint, QColor(Qt::black));
    EXPECT_EQ(branded.brand, mint);
    EXPECT_EQ(branded.accentInk, mint);  // accentInk equalled brand in ink
    EXPECT_EQ(branded.brandForeground, QColor(Qt::black));
    EXPECT_NEAR(branded.brandSoft.alphaF(), 0.14, kTolerance);
    // rgb() leaves the opacity out, so this compares only the colour that the soft brand takes
    // from the brand.
    EXPECT_EQ(branded.brandSoft.rgb(), mint.rgb());
    EXPECT_EQ(ink, QVPalette::ink());  // the receiver is unchanged
    // Puts the four fields that the brand operation may change back to ink's values. Equality then
    // covers all the other fields at once, so if the operation starts to change another field, it
    // must be restored here as well.
    QVPalette rest = branded;
    rest.brand = ink.brand;
    rest.accentInk = ink.accentInk;
    rest.brandForeground = ink.brandForeground;
    rest.brandSoft = ink.brandSoft;
    EXPECT_EQ(rest, ink);  // nothing else moved
}

TEST(QVPaletteTest, WithBrandOnSignalKeepsItsOwnAccentInk) {
    const QColor blue = qvColor(0.1, 0.2, 0.9);
    const QVPalette branded = QVPalette::signal().withBrand(blue);
    // Signal's accent ink differs from its brand, so it is not a copy to be moved along and keeps
    // its value.
    expectColour(branded.accentInk, {0.66, 0.227, 0, 1}, "accentInk");
    EXPECT_NEAR(branded.brandSoft.alphaF(), 0.12, kTolerance);
    // With no foreground given, the preset's own one stays.
    EXPECT_EQ(branded.brandForeground, QVPalette::signal().brandForeground);
}

TEST(QVPaletteTest, WithBrandUsesGivenForegroundAndSoftAsTheyAre) {
    const QColor brand = qvColor(0.5, 0.2, 0.1);
    const QColor soft = qvColor(0.9, 0.9, 0.8, 0.5);
    const QVPalette branded = QVPalette::base().withBrand(brand, QColor(Qt::white), soft);
    EXPECT_EQ(branded.brandForeground, QColor(Qt::white));
    // A given soft colour keeps its opacity of 0.5 and is not scaled by the 0.12 used for a
    // derived one.
    EXPECT_EQ(branded.brandSoft, soft);
}

TEST(QVPaletteTest, SoftBrandMultipliesATranslucentBrandsOpacity) {
    const QColor halfRed = qvColor(1, 0, 0, 0.5);
    // The derived opacity is 0.5 * 0.12 = 0.06, so a translucent brand gets a fainter soft colour.
    EXPECT_NEAR(QVPalette::base().withBrand(halfRed).brandSoft.alphaF(), 0.06, kTolerance);
}
