// SPDX-License-Identifier: MIT
// The per-window theme: lookup, defaults, propagation and the root's look.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QVBoxLayout>

#include "TestApp.h"
#include "quovaryui/components/QVStatusPill.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

// Checks what qvTheme does to a widget tree: which palette a widget reads, what the themed root
// itself receives, and how kit widgets follow a later change. The tests share no widgets; each
// builds its own on the stack and depends only on the application that the fixture requests first,
// since Qt needs it before a QWidget exists.
class QVThemeTest : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }
};

TEST_F(QVThemeTest, WithoutAnyThemeWidgetsReadBase) {
    QWidget orphan;
    const QVPalette& palette = QVTheme::paletteOf(&orphan);
    EXPECT_EQ(palette, QVPalette::base());
    EXPECT_NEAR(palette.background.redF(), 0.991, 1e-4);
    EXPECT_EQ(palette.displayFont, QStringLiteral("Figtree"));
    EXPECT_EQ(QVTheme::paletteOf(nullptr), QVPalette::base());
    EXPECT_EQ(QVTheme::of(&orphan), nullptr);
}

TEST_F(QVThemeTest, NearestThemedAncestorWins) {
    QWidget window;
    auto* sheet = new QWidget(&window);
    auto* inner = new QLabel(sheet);
    qvTheme(&window, QVPalette::ink());
    EXPECT_EQ(QVTheme::paletteOf(inner), QVPalette::ink());
    qvTheme(sheet, QVPalette::paper());
    // The sheet now lies nearer to inner than the window does, so the answer switches from ink to
    // paper although the window keeps its own theme.
    EXPECT_EQ(QVTheme::paletteOf(inner), QVPalette::paper());
    EXPECT_EQ(QVTheme::paletteOf(&window), QVPalette::ink());
    EXPECT_EQ(QVTheme::of(inner)->root(), sheet);
}

TEST_F(QVThemeTest, ApplyingAgainUpdatesTheSameTheme) {
    QWidget window;
    QVTheme* first = qvTheme(&window, QVPalette::base());
    QVTheme* second = qvTheme(&window, QVPalette::hearth());
    // Compares addresses: a second qvTheme call on one widget must change the existing theme, so a
    // pointer kept from the first call stays usable.
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->palette(), QVPalette::hearth());
    EXPECT_EQ(qvTheme(nullptr, QVPalette::base()), nullptr);
}

TEST_F(QVThemeTest, ColourSchemeFollowsTheDarkFlag) {
    for (const QString& name : QVPalette::presetNames()) {
        // A new window for each preset, so a property left by the round before cannot make this
        // one pass.
        QWidget window;
        QVTheme* theme = qvTheme(&window, *QVPalette::preset(name));
        const bool dark = name == "baseDark" || name == "ink" || name == "editorialDark";
        EXPECT_EQ(theme->prefersDarkColorScheme(), dark) << name.toStdString();
        EXPECT_EQ(window.property("qvColorScheme").toString(),
                  dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }
}

TEST_F(QVThemeTest, RootGetsBackgroundTintForegroundAndBodyFont) {
    QWidget window;
    const QVPalette ink = QVPalette::ink();
    qvTheme(&window, ink);
    EXPECT_EQ(window.palette().color(QPalette::Window), ink.background);
    EXPECT_EQ(window.palette().color(QPalette::WindowText), ink.foreground);
    EXPECT_EQ(window.palette().color(QPalette::Highlight), ink.brand);
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.font().pixelSize(), 16);
    // QFontInfo reports the font Qt actually matched, not the one requested, so this also fails
    // when Geist is not available to the application.
    EXPECT_EQ(QFontInfo(window.font()).family(), QStringLiteral("Geist"));
}

TEST_F(QVThemeTest, APaletteChangeReachesKitWidgetsBelow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QVDisplay(QStringLiteral("Storage"), std::nullopt, 40);
    auto* pill = new QVStatusPill(QStringLiteral("in use"), QVStatusPill::Tone::danger);
    // Both widgets were made without a parent; adding them to the window's layout gives them one,
    // which puts them below the theme and lets the window delete them.
    layout->addWidget(title);
    layout->addWidget(pill);
    QVTheme* theme = qvTheme(&window, QVPalette::base());
    const QFont before = title->block().runs().front().font;
    int changes = 0;
    QObject::connect(theme, &QVTheme::paletteChanged, [&] { ++changes; });

    theme->setPalette(QVPalette::paper());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(title->block().runs().front().font.family(), QStringLiteral("Newsreader"));
    EXPECT_NE(title->block().runs().front().font, before);
    theme->setPalette(QVPalette::paper());  // equal: nothing to do
    EXPECT_EQ(changes, 1);
}

TEST_F(QVThemeTest, AWidgetMovedIntoAnotherWindowTakesItsPalette) {
    QWidget light;
    QWidget dark;
    qvTheme(&light, QVPalette::base());
    qvTheme(&dark, QVPalette::editorialDark());
    auto* title = new QVDisplay(QStringLiteral("Moved"), std::nullopt, 28, &light);
    EXPECT_EQ(title->block().runs().front().color, QVPalette::base().foreground);
    // Only the parent changes; no theme call follows, so the title has to pick up the dark palette
    // by itself.
    title->setParent(&dark);
    EXPECT_EQ(title->block().runs().front().color, QVPalette::editorialDark().foreground);
}
