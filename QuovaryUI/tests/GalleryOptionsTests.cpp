// SPDX-License-Identifier: MIT
// The command line of kit_gallery.
#include <gtest/gtest.h>

#include "GalleryOptions.h"

using namespace quovary::gallery;

// Feeds argument lists to parseGalleryOptions and checks which of its two results comes back:
// filled-in GalleryOptions, or a GalleryExit with a status and a text. Accepted lists are read
// back field by field, starting with the defaults of an empty list. Help ends with status 0 and
// each listed mistake with 2.
TEST(GalleryOptionsTest, DefaultsAndValues) {
    auto parsed = parseGalleryOptions({});
    // Has to stop the test on failure, because std::get throws when the variant holds the other
    // result.
    ASSERT_TRUE(std::holds_alternative<GalleryOptions>(parsed));
    EXPECT_EQ(std::get<GalleryOptions>(parsed).preset, QStringLiteral("base"));
    EXPECT_TRUE(std::get<GalleryOptions>(parsed).screenshot.isEmpty());

    parsed = parseGalleryOptions({"--preset", "editorialDark", "--screenshot", "out.png", "--width",
                                  "900", "--section", "footer"});
    ASSERT_TRUE(std::holds_alternative<GalleryOptions>(parsed));
    const auto options = std::get<GalleryOptions>(parsed);
    EXPECT_EQ(options.preset, QStringLiteral("editorialDark"));
    EXPECT_EQ(options.screenshot, QStringLiteral("out.png"));
    EXPECT_EQ(options.width, 900);
    EXPECT_EQ(options.section, QStringLiteral("footer"));

    for (const char* section : {"dashboard", "shell", "showcase"}) {
        parsed = parseGalleryOptions({"--section", section});
        ASSERT_TRUE(std::holds_alternative<GalleryOptions>(parsed)) << section;
        EXPECT_EQ(std::get<GalleryOptions>(parsed).section, QString::fromLatin1(section));
    }
}

TEST(GalleryOptionsTest, HelpAndMistakes) {
    // Names are case-sensitive: "Shell" is refused here although "shell" is accepted above. An
    // empty file name counts as missing, and a width that is too small gets the same message as
    // one that is no number.
    const struct {
        QStringList arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: kit_gallery"},
        {{"--preset", "Ink"}, 2, "unknown preset \"Ink\""},
        {{"--preset"}, 2, "--preset needs a value"},
        {{"--preset", "ink", "--preset", "paper"}, 2, "--preset given twice"},
        {{"--screenshot", ""}, 2, "--screenshot needs a file name"},
        {{"--width", "12"}, 2, "--width must be"},
        {{"--width", "wide"}, 2, "--width must be"},
        {{"--colour"}, 2, "unknown option \"--colour\""},
        {{"--section", "sidebar"}, 2, "unknown section \"sidebar\""},
        {{"--section", "Shell"}, 2, "unknown section \"Shell\""},
        {{"--section"}, 2, "--section needs a value"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseGalleryOptions(c.arguments);
        ASSERT_TRUE(std::holds_alternative<GalleryExit>(parsed)) << c.says;
        const auto& exit = std::get<GalleryExit>(parsed);
        EXPECT_EQ(exit.status, c.status) << c.says;
        // Looks for a fragment only, so the rest of the message may change freely.
        EXPECT_TRUE(exit.text.contains(QString::fromUtf8(c.says))) << exit.text.toStdString();
    }
}
