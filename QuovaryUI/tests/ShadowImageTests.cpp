// SPDX-License-Identifier: MIT
// Shadow images: the blur gives the bytes of plain box blurs, and the shared
// cache hands back a kept image only for the very same shadow.
#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <cstring>
#include <vector>

#include "TestApp.h"
#include "motion/QVShadowImages.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/theme/QVPalette.h"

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
