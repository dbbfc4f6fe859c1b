// SPDX-License-Identifier: MIT
// Shadow images: the blur gives the bytes of plain box blurs, the shared
// cache hands back a kept image only for the very same shadow, and a
// rectangle's shadow drawn in slices of a shorter one's image gives the
// whole image's pixels.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPicture>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TestApp.h"
#include "motion/QVShadowImages.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVShapes.h"
#include "quovaryui/theme/QVPalette.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

namespace {

// A box blur of `radius` along `count` bytes `stride` apart, written the
// plain way (a running sum over a copy, a division per output, zeros
// beyond the ends).
void referencePass(uchar* data, int count, int stride, int radius) {
    std::vector<int> copy(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        copy[static_cast<size_t>(i)] = data[i * stride];
    }
    auto at = [&](int i) { return i >= 0 && i < count ? copy[static_cast<size_t>(i)] : 0; };
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        sum += at(i);
    }
    for (int i = 0; i < count; ++i) {
        data[i * stride] = static_cast<uchar>(sum / (2 * radius + 1));
        sum += at(i + radius + 1) - at(i - radius);
    }
}

void referenceBlur(QImage& alpha, const std::vector<int>& radii) {
    for (const int radius : radii) {
        if (radius <= 0) {
            continue;
        }
        for (int y = 0; y < alpha.height(); ++y) {
            referencePass(alpha.scanLine(y), alpha.width(), 1, radius);
        }
        for (int x = 0; x < alpha.width(); ++x) {
            referencePass(alpha.bits() + x, alpha.height(), static_cast<int>(alpha.bytesPerLine()), radius);
        }
    }
}

// An ellipse (every row differs) beside a rounded card (long runs of one
// value and of equal rows, which the blur steps over) and a run against the
// left edge.
QImage coverage(QSize size) {
    QImage alpha(size, QImage::Format_Alpha8);
    alpha.fill(0);
    QPainter p(&alpha);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size.width() * 0.1, size.height() * 0.3, size.width() * 0.3, size.height() * 0.4));
    p.drawRoundedRect(QRectF(size.width() * 0.45, size.height() * 0.1, size.width() * 0.5, size.height() * 0.8), 9.5,
                      9.5);
    p.fillRect(QRectF(0, 0, 3, size.height()), Qt::black);
    return alpha;
}

bool sameBytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto row = static_cast<size_t>(a.width()) * static_cast<size_t>(a.depth() / 8);
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), row) != 0) {
            return false;
        }
    }
    return true;
}

// Where two images of one size and format differ: "" when nowhere, else how
// many pixels, the largest difference of a channel and the first pixel.
std::string differences(const QImage& a, const QImage& b) {
    int count = 0;
    int largest = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (p == q) {
                continue;
            }
            first = count++ == 0 ? QPoint(x, y) : first;
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    if (count == 0) {
        return {};
    }
    return (testing::Message() << count << " pixels differ, by up to " << largest << ", first at " << first.x()
                               << "," << first.y())
        .GetString();
}

QVShadow cardShadow(QSizeF size, const QVPalette& palette = QVPalette::base()) {
    return QVCard::shadow(palette, size);
}

class QVShadowImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::app();
        QVShadowImages::shared().clear();
    }
    void TearDown() override {
        QVShadowImages::shared().setMaximumBytes(48 * 1024 * 1024);
        QVShadowImages::shared().clear();
    }
};

}  // namespace

TEST_F(QVShadowImageTest, BlurGivesTheBytesOfPlainBoxBlurs) {
    // Sizes narrower than the box (a card's edge), wide boxes at a ratio of
    // 2, and a box of a single pixel; the radii are those the blur picks for
    // each deviation (three passes whose variances sum to sigma²).
    struct Case {
        QSize size;
        double sigma;
        std::vector<int> radii;
    };
    const std::vector<Case> cases = {
        {{120, 90}, 6.0, {6, 6, 5}},   {{300, 140}, 18.0, {18, 18, 17}}, {{9, 40}, 18.0, {18, 18, 17}},
        {{40, 7}, 6.0, {6, 6, 5}},     {{700, 380}, 36.0, {36, 36, 35}}, {{50, 50}, 0.6, {1, 0, 0}},
        {{1, 1}, 3.0, {3, 3, 2}},      {{1400, 900}, 36.0, {36, 36, 35}}, {{640, 400}, 12.0, {12, 12, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " sigma " << c.sigma);
        QImage expected = coverage(c.size);
        QImage blurred = expected.copy();
        referenceBlur(expected, c.radii);
        qvGaussianBlur(blurred, c.sigma);
        EXPECT_TRUE(sameBytes(blurred, expected));
    }
}

// Long straight sides (a card's) are blurred from a shortened copy and
// stretched back: the bytes must be those of the whole blur, for runs of
// rows and of columns, runs reaching the image's edges, a run just long
// enough to be shortened, and an empty picture (every row equal).
TEST_F(QVShadowImageTest, StraightSidesBlurToTheBytesOfTheWholeBlur) {
    struct Case {
        const char* what;
        QSize size;
        QRectF card;
        double sigma;
        std::vector<int> radii;
    };
    const std::vector<Case> cases = {
        {"wide card", {1160, 446}, {55, 55, 1047, 334}, 18.0, {18, 18, 17}},
        {"tall card at a ratio of 2", {400, 1900}, {110, 110, 180, 1680}, 36.0, {36, 36, 35}},
        {"small blur", {420, 160}, {19, 19, 380, 120}, 6.0, {6, 6, 5}},
        {"band across the whole width", {600, 300}, {0, 100, 600, 100}, 12.0, {12, 12, 11}},
        {"band along the left edge", {300, 600}, {0, 0, 80, 600}, 12.0, {12, 12, 11}},
        {"run just long enough", {200, 140}, {20, 20, 160, 100}, 6.0, {6, 6, 5}},
        {"run one short", {200, 139}, {20, 20, 160, 99}, 6.0, {6, 6, 5}},
        {"nothing drawn", {500, 500}, {}, 18.0, {18, 18, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage expected(c.size, QImage::Format_Alpha8);
        expected.fill(0);
        if (!c.card.isEmpty()) {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::black);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(c.card, 14, 14);
        }
        QImage blurred = expected.copy();
        referenceBlur(expected, c.radii);
        qvGaussianBlur(blurred, c.sigma);
        EXPECT_TRUE(sameBytes(blurred, expected));
    }
}

TEST_F(QVShadowImageTest, KeptImagesAreKeyedByEverythingThatChangesThePicture) {
    QVShadowImages& images = QVShadowImages::shared();
    const QVShadow card = cardShadow({200, 120});
    const QVShadowImage first = images.image(card, 1.0);
    EXPECT_EQ(images.image(card, 1.0).image.cacheKey(), first.image.cacheKey());  // made once
    EXPECT_TRUE(sameBytes(first.image, QVShadowImages::render(card, 1.0).image));
    EXPECT_EQ(first.origin, QVShadowImages::render(card, 1.0).origin);

    // Only the opacity differs between the light and dark cards' shadows:
    // it is applied when drawing, so the image is the same.
    QVShadow fainter = card;
    fainter.color.setAlphaF(0.3);
    EXPECT_EQ(images.image(fainter, 1.0).image.cacheKey(), first.image.cacheKey());

    QVShadow wider = cardShadow({201, 120});
    QVShadow tinted = card;
    tinted.color = QColor(40, 0, 90, card.color.alpha());
    QVShadow softer = card;
    softer.blur += 0.5;
    QVShadow nudged = card;  // a shape a thousandth of a point away
    nudged.shape.translate(0.001, 0);
    const struct {
        const char* what;
        QVShadow shadow;
        qreal ratio;
    } changes[] = {{"size", wider, 1.0},  {"device pixel ratio", card, 2.0}, {"colour", tinted, 1.0},
                   {"blur", softer, 1.0}, {"shape", nudged, 1.0},            {"fractional ratio", card, 1.25}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const QVShadowImage made = images.image(change.shadow, change.ratio);
        EXPECT_NE(made.image.cacheKey(), first.image.cacheKey());
        const QVShadowImage fresh = QVShadowImages::render(change.shadow, change.ratio);
        EXPECT_TRUE(sameBytes(made.image, fresh.image));
        EXPECT_EQ(made.image.devicePixelRatio(), change.ratio);
        EXPECT_EQ(made.origin, fresh.origin);
        EXPECT_EQ(images.image(change.shadow, change.ratio).image.cacheKey(), made.image.cacheKey());
    }
    EXPECT_EQ(images.image(card, 1.0).image.cacheKey(), first.image.cacheKey());  // still kept
}

TEST_F(QVShadowImageTest, TheLeastRecentlyUsedImagesGoFirstPastTheBudget) {
    QVShadowImages& images = QVShadowImages::shared();
    const QVShadow a = cardShadow({100, 100});
    const QVShadow b = cardShadow({110, 100});
    const QVShadow c = cardShadow({90, 100});  // no larger than b
    const qint64 keyA = images.image(a, 1.0).image.cacheKey();
    const qint64 keyB = images.image(b, 1.0).image.cacheKey();
    images.image(a, 1.0);  // a is now the most recently used
    const qsizetype budget = images.bytes();
    images.setMaximumBytes(budget);
    images.image(c, 1.0);  // over the budget: b goes
    EXPECT_EQ(images.size(), 2u);
    EXPECT_LE(images.bytes(), budget);
    EXPECT_EQ(images.image(a, 1.0).image.cacheKey(), keyA);
    EXPECT_NE(images.image(b, 1.0).image.cacheKey(), keyB);  // made again
}

namespace {

QVShadow roundedShadow(const QRectF& rect, double radius, double blur, double opacity) {
    return {QVShapes::continuousRoundedRect(rect, radius), QColor(20, 30, 60, static_cast<int>(opacity * 255)), blur,
            QPointF(0, 8)};
}

// `picture` drawn as an effect draws it: over an opaque backdrop, with the
// painter moved to `at` and in the shadow's opacity; `fits` tells whether
// the painter draws it with the whole image's pixels.
QImage painted(const QVShadowPicture& picture, const QVShadow& shadow, qreal ratio, QPointF at, QImage::Format format,
               bool* fits = nullptr) {
    const QRectF bounds = shadow.shape.boundingRect();
    const QSize points(static_cast<int>(bounds.right() + 150), static_cast<int>(bounds.bottom() + 150));
    QImage canvas(points * ratio, format);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(236, 232, 224));
    QPainter p(&canvas);
    p.translate(at);
    p.setOpacity(shadow.color.alphaF());
    if (fits != nullptr) {
        *fits = picture.fits(p, shadow.offset);
    }
    picture.draw(&p, shadow.offset);
    return canvas;
}

}  // namespace

// A shadow drawn in slices must give, pixel for pixel, the whole shape's
// image drawn at the same place, wherever the painter puts the image on
// whole device pixels: for card sizes the pages show, plain and rounded
// corners, small and large blurs, device pixel ratios 1, 2 and fractional
// ones, lengths of half a point, and both kinds of window surfaces. Where
// the image would fall between device pixels the picture says it does not
// fit (the effect then draws the whole image).
TEST_F(QVShadowImageTest, SlicedShadowsDrawTheWholeImagesPixels) {
    struct Case {
        const char* what;
        QRectF rect;
        double radius;
        double blur;
        qreal ratio;
        QPointF at;
        bool slicedAcross;
        bool slicedDown;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"wide card", {0, 0, 1047, 334}, 16, 18, 1.0, {24, 130}, true, true, true},
        {"wide card at a ratio of 2", {0, 0, 1047, 334}, 16, 18, 2.0, {24, 130}, true, true, true},
        {"tall card", {0, 0, 300, 1200}, 24, 18, 1.0, {0, 0}, true, true, true},
        {"long bar, too short to slice down", {0, 0, 1171, 100}, 16, 18, 2.0, {7, 3}, true, false, true},
        {"plain rectangle", {0, 0, 700, 400}, 0, 18, 1.0, {5, 9}, true, true, true},
        {"small blur", {0, 0, 420, 160}, 10, 3, 2.0, {1, 1}, true, true, true},
        {"half-point lengths", {0, 0, 640.5, 300.5}, 16, 18, 2.0, {32, 48}, true, true, true},
        {"half-point lengths at a ratio of 1", {0, 0, 640.5, 300.5}, 16, 18, 1.0, {32, 48}, true, true, true},
        {"ratio of 1.25", {0, 0, 901, 403}, 16, 18, 1.25, {15, 39}, true, true, true},
        {"ratio of 1.5", {0, 0, 733, 350}, 12, 18, 1.5, {11, 31}, true, true, true},
        {"shape away from the origin", {12.5, 20.5, 800, 320}, 16, 18, 2.0, {0, 0}, true, true, true},
        {"shape above and left of the origin", {-30, -40, 800, 320}, 16, 18, 1.0, {60, 70}, true, true, true},
        {"between pixels", {0, 0, 1047, 334}, 16, 18, 1.0, {24.4, 130.6}, true, true, false},
        {"between pixels at a ratio of 2", {0, 0, 1047, 334}, 16, 18, 2.0, {24.25, 130}, true, true, false},
        {"half a pixel off at a ratio of 1.5", {0, 0, 733, 350}, 12, 18, 1.5, {10, 31}, true, true, false},
        {"shape a quarter point down at a ratio of 2", {0, 0.25, 800, 320}, 16, 18, 2.0, {0, 0}, true, true,
         false},
    };
    for (const Case& c : cases) {
        for (const double opacity : {0.06, 0.3, 1.0}) {
            for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
                SCOPED_TRACE(testing::Message() << c.what << ", opacity " << opacity << ", format " << format);
                const QVShadow shadow = roundedShadow(c.rect, c.radius, c.blur, opacity);
                const QVShadowPicture sliced = QVShadowImages::shared().picture(shadow, c.ratio);
                EXPECT_EQ(sliced.extraColumns > 0, c.slicedAcross);
                EXPECT_EQ(sliced.extraRows > 0, c.slicedDown);
                const QVShadowImage whole = QVShadowImages::render(shadow, c.ratio);
                EXPECT_EQ(sliced.made.origin, whole.origin);
                EXPECT_EQ(sliced.made.image.width() + sliced.extraColumns, whole.image.width());
                EXPECT_EQ(sliced.made.image.height() + sliced.extraRows, whole.image.height());
                bool fits = false;
                const QImage drawn = painted(sliced, shadow, c.ratio, c.at, format, &fits);
                EXPECT_EQ(fits, c.fits);
                if (fits) {
                    EXPECT_EQ(differences(drawn, painted(QVShadowPicture{whole}, shadow, c.ratio, c.at, format)), "");
                }
            }
        }
    }
}

// A long card's shadow drawn where only part of it can show (a surface
// smaller than the card, a clip, a painter moved up the card) gives the
// pixels the whole card's drawing gives there: the spans it leaves out are
// only those no pixel of the surface shows.
TEST_F(QVShadowImageTest, ALongShadowDrawsWhatShowsAsTheWholeDrawingDoes) {
    const QVShadow shadow = roundedShadow({0, 0, 300, 6000}, 16, 18, 0.3);
    struct Case {
        const char* what;
        qreal ratio;
        QRect part;  // of the whole drawing, in points
        std::optional<QRect> clip;
    };
    const std::vector<Case> cases = {
        {"a band down the card", 1.0, {0, 2500, 450, 400}, std::nullopt},
        {"a band down the card at a ratio of 2", 2.0, {0, 2501, 450, 300}, std::nullopt},
        {"the card's end", 1.0, {0, 5800, 450, 350}, std::nullopt},
        {"a clip inside the band", 1.0, {0, 1000, 450, 600}, QRect(20, 1150, 400, 90)},
        {"a clip across the card's edge", 2.0, {0, 3000, 450, 500}, QRect(280, 3100, 60, 300)},
    };
    const QVShadowPicture sliced = QVShadowImages::shared().picture(shadow, 1.0);
    ASSERT_GT(sliced.extraRows, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVShadowPicture picture = QVShadowImages::shared().picture(shadow, c.ratio);
        const QPointF at(24, 30);
        const auto draw = [&](QSize points, QPointF origin) {
            QImage canvas(points * c.ratio, QImage::Format_ARGB32_Premultiplied);
            canvas.setDevicePixelRatio(c.ratio);
            canvas.fill(QColor(236, 232, 224));
            QPainter p(&canvas);
            p.translate(origin);
            if (c.clip) p.setClipRect(QRectF(*c.clip).translated(-at));
            p.setOpacity(shadow.color.alphaF());
            picture.draw(&p, shadow.offset);
            return canvas;
        };
        const QImage whole = draw(QSize(450, 6150), at);
        const QImage part = draw(c.part.size(), at - QPointF(c.part.topLeft()));
        const QRect pixels(c.part.topLeft() * c.ratio, c.part.size() * c.ratio);
        QImage expected = whole.copy(pixels);
        expected.setDevicePixelRatio(c.ratio);
        EXPECT_EQ(differences(part, expected), "");
    }
    // A recording has no surface of its own to leave spans out for: it
    // keeps every span, and plays back as the drawing itself.
    QPicture recording;
    {
        QPainter p(&recording);
        p.setOpacity(shadow.color.alphaF());
        sliced.draw(&p, shadow.offset);
    }
    const auto canvas = [] {
        QImage image(QSize(450, 6150), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(236, 232, 224));
        return image;
    };
    QImage played = canvas();
    {
        QPainter p(&played);
        p.translate(24, 30);
        recording.play(&p);
    }
    QImage drawn = canvas();
    {
        QPainter p(&drawn);
        p.translate(24, 30);
        p.setOpacity(shadow.color.alphaF());
        sliced.draw(&p, shadow.offset);
    }
    EXPECT_EQ(differences(played, drawn), "");
}

TEST_F(QVShadowImageTest, RectanglesAreToldFromOtherShapes) {
    const QRectF card(0, 0, 520, 260);
    QPainterPath plain;
    plain.addRect(QRectF(3.5, 4, 200, 100));
    QPainterPath twoRects = plain;
    twoRects.addRect(QRectF(300, 4, 20, 10));
    QPainterPath ellipse;
    ellipse.addEllipse(card);
    QPainterPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(100, 0);
    triangle.lineTo(100, 100);
    triangle.lineTo(0, 100);
    triangle.lineTo(50, 50);
    QPainterPath pulled = QVShapes::continuousRoundedRect(card, 16);
    pulled.setElementPositionAt(5, pulled.elementAt(5).x + 0.01, pulled.elementAt(5).y);
    const struct {
        const char* what;
        QPainterPath shape;
        std::optional<QVRoundedRect> expected;
    } cases[] = {
        {"card", QVShapes::continuousRoundedRect(card, 16), QVRoundedRect{card, 16}},
        {"card away from the origin", QVShapes::continuousRoundedRect(card.translated(-7.25, 31), 22.5),
         QVRoundedRect{card.translated(-7.25, 31), 22.5}},
        {"plain rectangle", plain, QVRoundedRect{QRectF(3.5, 4, 200, 100), 0}},
        {"square corners asked of the shapes", QVShapes::continuousRoundedRect(card, 0), QVRoundedRect{card, 0}},
        {"corners too large: circular", QVShapes::continuousRoundedRect(QRectF(0, 0, 40, 30), 16), std::nullopt},
        {"capsule", QVShapes::capsule(card), std::nullopt},
        {"ellipse", ellipse, std::nullopt},
        {"five points, not a rectangle", triangle, std::nullopt},
        {"two rectangles", twoRects, std::nullopt},
        {"a control point moved", pulled, std::nullopt},
        {"nothing", QPainterPath(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QVRoundedRect> found = qvRoundedRectOf(c.shape);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->rect, c.expected->rect);
            EXPECT_NEAR(found->radius, c.expected->radius, 1e-9);
        }
    }
}

// Cards of many sizes draw from one small kept image for each corner
// radius, blur, colour and ratio; shapes that are not rectangles, and
// rectangles too short for their blur, keep their whole image.
TEST_F(QVShadowImageTest, CardsOfManySizesShareOneSmallImage) {
    QVShadowImages& images = QVShadowImages::shared();
    const QVShadow wide = cardShadow({1047, 334});
    const QVShadowPicture first = images.picture(wide, 1.0);
    ASSERT_TRUE(first.isSliced());
    const qsizetype whole = QVShadowImages::render(wide, 1.0).image.sizeInBytes();
    EXPECT_LT(images.bytes() * 4, whole);
    for (const QSizeF size : {QSizeF(1200, 900), QSizeF(520, 260), QSizeF(1171, 263), QSizeF(400, 1900)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QVShadowPicture picture = images.picture(cardShadow(size), 1.0);
        EXPECT_TRUE(picture.isSliced());
        EXPECT_EQ(picture.made.image.cacheKey(), first.made.image.cacheKey());
    }
    EXPECT_EQ(images.size(), 1u);

    // A colour, a ratio, or an edge half a pixel further on needs its own.
    QVShadow tinted = wide;
    tinted.color = QColor(40, 0, 90, wide.color.alpha());
    EXPECT_NE(images.picture(tinted, 1.0).made.image.cacheKey(), first.made.image.cacheKey());
    EXPECT_NE(images.picture(wide, 2.0).made.image.cacheKey(), first.made.image.cacheKey());
    EXPECT_NE(images.picture(cardShadow({1047.5, 334}), 2.0).made.image.cacheKey(),
              images.picture(wide, 2.0).made.image.cacheKey());

    QVShadow ellipse = wide;
    ellipse.shape = QPainterPath();
    ellipse.shape.addEllipse(QRectF(0, 0, 1047, 334));
    QVShadow narrow = cardShadow({150, 120});  // shorter than the blur's reach both ways
    for (const QVShadow& shadow : {ellipse, narrow}) {
        const QVShadowPicture picture = images.picture(shadow, 1.0);
        EXPECT_FALSE(picture.isSliced());
        EXPECT_EQ(picture.made.image.cacheKey(), images.image(shadow, 1.0).image.cacheKey());
    }
}

// A card's effect draws its shadow in slices where they give the whole
// image's pixels, and the whole image where a painter smooths scaled
// images: the two windows are the same pixels, light and dark, at ratios
// 1 and 2.
TEST_F(QVShadowImageTest, CardEffectsDrawTheSamePixelsSlicedOrWhole) {
    for (const bool dark : {false, true}) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark" : "light") << " at " << ratio);
            QVShadowImages::shared().clear();
            QWidget window;
            qvTheme(&window, dark ? QVPalette::baseDark() : QVPalette::base());
            window.setAutoFillBackground(true);
            auto* card = new QVCard(0, nullptr, &window);
            card->setGeometry(60, 45, 1047, 334);
            window.resize(1180, 460);
            window.setAttribute(Qt::WA_DontShowOnScreen);
            window.show();
            QCoreApplication::processEvents();
            auto drawn = [&](bool smooth) {
                QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                QPainter p(&image);
                p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                window.render(&p);
                return image;
            };
            const QImage sliced = drawn(false);
            const qsizetype slicedBytes = QVShadowImages::shared().bytes();
            const QImage whole = drawn(true);
            EXPECT_EQ(differences(sliced, whole), "");
            // The whole image came only with the smoothing painter.
            const QVShadow shadow = QVCard::shadow(dark ? QVPalette::baseDark() : QVPalette::base(), card->size());
            const qsizetype wholeBytes = QVShadowImages::render(shadow, ratio).image.sizeInBytes();
            EXPECT_LT(slicedBytes, wholeBytes);
            EXPECT_EQ(QVShadowImages::shared().bytes() - slicedBytes, wholeBytes);
        }
    }
}
