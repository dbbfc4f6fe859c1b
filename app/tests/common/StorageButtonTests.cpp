// SPDX-License-Identifier: MIT
// The application's button paints its frame from a picture kept per size and
// state: it must look as the frame drawn in place, and what it keeps of its
// titles must follow every change of title and width.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "pages/common/StorageButton.h"

namespace zizarer {
namespace {

QImage blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A card's tone under the button, not the canvas the button fills with.
    image.fill(QColor(40, 52, 61));
    return image;
}

// Every state a frame is drawn in, over a background of another colour: the
// kept picture blended once against the fill and outlines drawn in place,
// to within the rounding of one blend more (two steps of a channel at most:
// at the antialiased edges, and inside a see-through pressed or disabled
// frame).
TEST(StorageButton, AFrameFromItsKeptPictureLooksAsTheFrameDrawnInPlace) {
    struct Case {
        const char* what;
        bool prominent;
        bool enabled;
        bool pressed;
        bool focused;
        QSize size;
    };
    const Case cases[] = {
        {"plain", false, true, false, false, {120, 31}},
        {"prominent", true, true, false, false, {180, 28}},
        {"disabled", false, false, false, false, {133, 31}},
        {"pressed", false, true, true, false, {86, 31}},
        {"focused", false, true, false, true, {99, 31}},
        {"prominent, focused, pressed", true, true, true, true, {157, 40}},
        {"prominent, disabled", true, false, false, false, {60, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect area(QPoint(7, 5), c.size);
        QImage kept = blank(c.size + QSize(14, 10));
        QImage inPlace = kept.copy();
        // Twice: the second paint (the one compared) takes the picture the
        // first one kept.
        QImage first = kept.copy();
        for (QImage* into : {&first, &kept}) {
            QPainter painter(into);
            StorageButton::paintLook(&painter, area, {QString(), QString(), c.prominent, c.enabled, c.pressed,
                                                      c.focused, false});
        }
        {
            QPainter painter(&inPlace);
            StorageButton::paintFrame(&painter, QRectF(area), c.prominent, c.focused,
                                      StorageButton::opacityFor(c.enabled, c.pressed));
        }
        int differing = 0;
        int largest = 0;
        for (int y = 0; y < kept.height(); ++y) {
            for (int x = 0; x < kept.width(); ++x) {
                const QRgb a = kept.pixel(x, y);
                const QRgb b = inPlace.pixel(x, y);
                const int step = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                           std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                differing += step > 0;
                largest = std::max(largest, step);
            }
        }
        EXPECT_LE(largest, 2);
        // An opaque frame's inside and the background match exactly: at most
        // the edges differ.
        if (StorageButton::opacityFor(c.enabled, c.pressed) == 1.0) {
            EXPECT_LE(differing, 2 * (c.size.width() + c.size.height()));
        }
        // And the frame is drawn at all (not the background left alone).
        EXPECT_NE(kept.pixel(area.center()), blank(QSize(1, 1)).pixel(0, 0));
    }
}

// A button whose title or width changes paints the new one, as a button
// made with it: what the buttons keep of their titles' widths and elided
// forms never stands in for another title or width.
TEST(StorageButton, ItPaintsEachTitleAndWidthAsAButtonMadeWithIt) {
    const QString shortTitle = QStringLiteral("rescan");
    const QString longTitle = QStringLiteral("scan only user caches (faster), then review every result");
    const struct {
        const char* what;
        QString title;
        int width;
    } steps[] = {
        {"a short title", shortTitle, 120},
        {"a long title, elided", longTitle, 120},
        {"the long title, wider", longTitle, 260},
        {"back to the short title", shortTitle, 260},
        {"the long title, narrow again", longTitle, 120},
    };
    StorageButton changing(shortTitle, {}, QStringLiteral("arrow.clockwise"));
    changing.resize(120, 31);
    changing.grab();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        changing.setTitle(step.title);
        changing.resize(step.width, 31);
        StorageButton made(step.title, {}, QStringLiteral("arrow.clockwise"));
        made.resize(step.width, 31);
        EXPECT_EQ(changing.grab().toImage(), made.grab().toImage());
    }
    // The short and the long title paint differently (the comparison sees the title).
    StorageButton a(shortTitle), b(longTitle);
    a.resize(120, 31);
    b.resize(120, 31);
    EXPECT_NE(a.grab().toImage(), b.grab().toImage());
}

}  // namespace
}  // namespace zizarer
