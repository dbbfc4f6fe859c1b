// SPDX-License-Identifier: MIT
// Symbol names resolve to shipped icons; unknown names to the neutral one.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "TestApp.h"
#include "quovaryui/icons/QVIcons.h"

using namespace quovary;

// Follows a symbol name from lookup to pixels: whether it is known, which resource file it leads
// to, and what is drawn from that file in a given colour. The last test compares three ways to the
// same picture: the kept glyph, painting onto a device, and rendering the SVG by hand. SetUp runs
// test::app() before each test, since pixmaps need a running QGuiApplication.
class QVIconsTest : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }
};

TEST_F(QVIconsTest, EverySymbolHasItsOutlineAndFilledIcon) {
    const QStringList names = QVIcons::knownSymbols();
    // Keeps the loop from passing on an empty or badly shortened list.
    EXPECT_GE(names.size(), 100);
    for (const QString& name : names) {
        EXPECT_TRUE(QFile::exists(QVIcons::resourcePath(name))) << name.toStdString();
        // The filled variant is asked for by adding ".fill" to the plain name, and it has to come
        // from the fill folder, not fall back to the outline.
        const QString filled = QVIcons::resourcePath(name + QStringLiteral(".fill"));
        EXPECT_TRUE(filled.contains(QStringLiteral("/Icons/fill/"))) << name.toStdString();
        EXPECT_TRUE(QFile::exists(filled)) << name.toStdString();
    }
}

TEST_F(QVIconsTest, NamesThePagesUseAreKnown) {
    // Written out by hand, with and without ".fill", so that dropping one of these symbols fails
    // here even if the list of known symbols shrinks with it.
    for (const char* name : {"cpu",
                             "waveform.path",
                             "person.crop.circle.badge.checkmark",
                             "slider.horizontal.3",
                             "magnifyingglass",
                             "bubble.left.and.text.bubble.right.fill",
                             "terminal",
                             "internaldrive.fill",
                             "app.badge",
                             "clock.arrow.circlepath",
                             "doc.on.doc",
                             "folder.badge.gearshape",
                             "questionmark.folder",
                             "trash",
                             "heart.text.square",
                             "speedometer",
                             "folder",
                             "circle.dotted.circle",
                             "chart.bar.xaxis",
                             "circle.grid.3x3",
                             "point.3.connected.trianglepath.dotted",
                             "chart.bar.fill",
                             "calendar",
                             "tag",
                             "rectangle.split.3x3",
                             "externaldrive.fill",
                             "checkmark.circle.fill",
                             "exclamationmark.triangle.fill",
                             "arrow.uturn.backward.circle.fill",
                             "gearshape",
                             "square.and.arrow.down.fill",
                             "xmark.shield",
                             "sparkles",
                             "terminal.fill"}) {
        EXPECT_TRUE(QVIcons::isKnown(QString::fromLatin1(name))) << name;
    }
}

TEST_F(QVIconsTest, UnknownNamesDrawTheNeutralIcon) {
    EXPECT_FALSE(QVIcons::isKnown(QStringLiteral("no.such.symbol")));
    // The suffix does not make an unknown name known, and neither does a null string.
    EXPECT_FALSE(QVIcons::isKnown(QStringLiteral("no.such.symbol.fill")));
    EXPECT_FALSE(QVIcons::isKnown(QString()));
    // An unknown name still gives a path to an existing file, so a caller has something to draw.
    const QString fallback = QVIcons::resourcePath(QStringLiteral("no.such.symbol"));
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/circle-dashed.svg")));
    EXPECT_TRUE(QFile::exists(fallback));
}

TEST_F(QVIconsTest, IconsTakeTheColourTheyAreDrawnWith) {
    const QColor red(220, 30, 40);
    const QPixmap pixmap = QVIcons::pixmap(QStringLiteral("folder.fill"), 24, red, 2);
    // The size is given in points: 24 at ratio 2 makes 48 pixels a side.
    EXPECT_EQ(pixmap.size(), QSize(48, 48));
    const QImage image = pixmap.toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Edge pixels are partly transparent and their colour may be rounded, so only fully
            // opaque ones are compared.
            if (c.alpha() == 255) {
                ++painted;
                EXPECT_EQ(c.rgb(), red.rgb());
            }
        }
    }
    // Without this a blank picture would pass, as the loop would have nothing to compare. There
    // are 48 x 48 = 2304 pixels in all.
    EXPECT_GT(painted, 300);

    const QIcon icon = QVIcons::icon(QStringLiteral("trash"), red);
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    // The disabled state has to give a picture of its own accord, as a greyed-out button asks for
    // it.
    EXPECT_FALSE(icon.pixmap(QSize(16, 16), QIcon::Disabled).isNull());
}

TEST_F(QVIconsTest, KeptGlyphsAreKeyedBySymbolSizeColourAndRatio) {
    // A glyph drawn twice is rendered once; anything that changes the
    // picture (the symbol, its size, its colour, its opacity, the ratio)
    // gives its own, which is what a fresh rendering draws.
    const QString symbol = QStringLiteral("folder.fill");
    const QColor ink(30, 30, 40);
    const QImage first = QVIcons::glyph(symbol, 32, ink, 2);
    // Copies of a QImage that share their data have the same cache key, so equal keys show that
    // the picture was reused and not drawn again with equal pixels.
    EXPECT_EQ(QVIcons::glyph(symbol, 32, ink, 2).cacheKey(), first.cacheKey());
    // Unlike pixmap(), glyph() takes its size in pixels: 32 stays 32, and ratio 2 makes it 16
    // points wide.
    EXPECT_EQ(first.size(), QSize(32, 32));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    // Each row changes one thing against the first glyph. The opacity row keeps the colour and
    // lowers alpha to 102 of 255, which is 40 percent.
    const struct {
        const char* what;
        QString symbol;
        int pixels;
        QColor color;
        qreal ratio;
    } changes[] = {{"symbol", QStringLiteral("folder"), 32, ink, 2},
                   {"size", symbol, 33, ink, 2},
                   {"colour (dark palette)", symbol, 32, QColor(235, 235, 245), 2},
                   {"opacity", symbol, 32, QColor(30, 30, 40, 102), 2},
                   {"ratio", symbol, 32, ink, 1.5}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const QImage kept = QVIcons::glyph(change.symbol, change.pixels, change.color, change.ratio);
        EXPECT_NE(kept.cacheKey(), first.cacheKey());
        EXPECT_EQ(kept.devicePixelRatio(), change.ratio);
        // What the painter route draws: the same picture through a device of
        // that ratio.
        QImage device(QSize(change.pixels, change.pixels), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined bytes, so it is cleared before anything is drawn over it.
        device.fill(Qt::transparent);
        device.setDevicePixelRatio(change.ratio);
        {
            QPainter painter(&device);
            // The painter works in points here, so the pixels are divided by the ratio: 32 / 1.5
            // is about 21.3 points, which covers the 32 pixels again.
            QVIcons::paint(&painter, QRectF(0, 0, change.pixels / change.ratio, change.pixels / change.ratio),
                           change.symbol, change.color);
        }
        QImage fresh(QSize(change.pixels, change.pixels), QImage::Format_ARGB32_Premultiplied);
        fresh.fill(Qt::transparent);
        {
            // The block ends the painter before the image is changed and compared.
            QPainter painter(&fresh);
            painter.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer(QVIcons::resourcePath(change.symbol)).render(&painter, QRectF(fresh.rect()));
            // SourceIn keeps the alpha already drawn and replaces the colour, which tints the
            // icon. It has to follow the rendering, since on an empty image it would leave
            // nothing.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(fresh.rect(), change.color);
        }
        // Set only after drawing; set earlier, the painter would scale by the ratio and the icon
        // would run past the image.
        fresh.setDevicePixelRatio(change.ratio);
        EXPECT_EQ(kept, fresh);
        EXPECT_EQ(device, fresh);
    }
}
