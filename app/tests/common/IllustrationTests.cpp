// SPDX-License-Identifier: MIT
// The decorative drawings: page illustrations, the welcome picture and the
// brand mark.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryFile>
#include <limits>
#include <unordered_set>

#include "pages/common/AppColors.h"
#include "pages/common/BrandMark.h"
#include "pages/common/DecorationImages.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/DoodleTopic.h"
#include "pages/common/ResourceImage.h"
#include "pages/common/Tints.h"
#include "pages/common/WelcomeIllustration.h"

namespace zizarer {
namespace {

// What the widget itself paints, on a transparent image (no background, no
// children).
QImage painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this fill the transparency checks would mean
    // nothing.
    image.fill(Qt::transparent);
    // The empty flags switch off render's defaults, which would draw the window background and the
    // children too.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Looks at alpha alone and stops at the first pixel that is not fully transparent.
bool isBlank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// A 3 × 3 sheet of 10-pixel cells, each one flat colour told by its raw value.
QColor cellColour(int raw) {
    // Each raw value from 0 to 8 stays within 0 to 255 in all channels and gives a different
    // colour: 5 gives (145, 100, 110) and 8 gives (220, 40, 140).
    return QColor(20 + raw * 25, 200 - raw * 20, 60 + raw * 10);
}

QImage fixtureSheet() {
    QImage sheet(30, 30, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    for (int raw = 0; raw < 9; ++raw) {
        // Cells run left to right, then down: raw 5 starts at x 20, y 10. The nine together cover
        // the whole sheet, so it needs no fill first.
        painter.fillRect(QRect((raw % 3) * 10, (raw / 3) * 10, 10, 10), cellColour(raw));
    }
    return sheet;
}

// The ASSERT ends only this helper, not the calling test; it guards the pointer used below it.
void expectHiddenFromScreenReaders(QWidget& widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&widget);
    ASSERT_TRUE(interface);
    EXPECT_EQ(interface->role(), QAccessible::NoRole);
    EXPECT_TRUE(interface->state().invisible);
    EXPECT_TRUE(interface->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(widget.focusPolicy(), Qt::NoFocus);
}

TEST(DoodleTopic, RawValuesMapToSheetCells) {
    struct Case {
        int raw;
        DoodleTopic::Value topic;
        int row, column;
    };
    const Case cases[] = {
        {0, DoodleTopic::overview, 0, 0},     {1, DoodleTopic::explore, 0, 1},
        {2, DoodleTopic::applications, 0, 2}, {3, DoodleTopic::duplicates, 1, 0},
        {4, DoodleTopic::snapshots, 1, 1},    {5, DoodleTopic::monitor, 1, 2},
        {6, DoodleTopic::cleanup, 2, 0},      {7, DoodleTopic::thanks, 2, 1},
        {8, DoodleTopic::agents, 2, 2},
    };
    // Nine different entries show that no two topics compare equal, and that equal topics can be
    // found by hash.
    std::unordered_set<DoodleTopic> seen;
    for (const auto& c : cases) {
        auto topic = DoodleTopic::fromRaw(c.raw);
        ASSERT_TRUE(topic) << c.raw;
        EXPECT_EQ(*topic, DoodleTopic(c.topic));
        EXPECT_EQ(topic->rawValue(), c.raw);
        EXPECT_EQ(topic->row(), c.row) << c.raw;
        EXPECT_EQ(topic->column(), c.column) << c.raw;
        seen.insert(*topic);
    }
    EXPECT_EQ(seen.size(), 9u);
    // Just past each end, far outside, and the lowest int: none may map to a cell.
    for (int raw : {9, -1, 100, std::numeric_limits<int>::min()}) {
        EXPECT_FALSE(DoodleTopic::fromRaw(raw)) << raw;
    }
}

TEST(DoodleArt, DrawsItsTopicsCellStretchedToTheFrame) {
    DoodleArt art(DoodleTopic::monitor, fixtureSheet());
    art.resize(31, 17);  // not square: the cell stretches on both axes
    const QImage image = painted(art);
    const QColor monitor = cellColour(5);
    // The middle and a point near each corner. A cell kept square in this frame would be at most
    // 17 pixels wide and could not reach both x 2 and x 28.
    for (QPoint at : {QPoint(2, 2), QPoint(15, 8), QPoint(28, 14), QPoint(2, 14), QPoint(28, 2)}) {
        EXPECT_EQ(image.pixelColor(at), monitor) << at.x() << "," << at.y();
    }

    // The same widget must draw the new cell on its next paint.
    art.setTopic(DoodleTopic::thanks);  // row 2, column 1
    EXPECT_EQ(painted(art).pixelColor(15, 8), cellColour(7));
    // A 768-pixel sheet has cells of 256; monitor is row 1, column 2, hence x 512 and y 256.
    EXPECT_EQ(DoodleArt::cell(QSize(768, 768), DoodleTopic::monitor), QRectF(512, 256, 256, 256));
}

TEST(DoodleArt, LetsClicksThroughAndIsSkippedByScreenReaders) {
    QWidget page;
    page.resize(100, 100);
    auto* button = new QPushButton(QStringLiteral("Beneath"), &page);
    button->setGeometry(0, 0, 100, 100);
    auto* art = new DoodleArt(DoodleTopic::overview, fixtureSheet(), &page);
    // Covers the point (30, 30), which also lies on the button, so the lookup below has to choose
    // between the two.
    art->setGeometry(10, 10, 62, 62);
    art->raise();
    // childAt passes over widgets that are transparent for mouse events, so it finds the button
    // although the drawing is on top.
    EXPECT_EQ(page.childAt(30, 30), button);
    expectHiddenFromScreenReaders(*art);
}

TEST(PageImages, TheCompiledInPicturesLoadOnce) {
    const std::optional<QImage>& sheet = DoodleArt::image();
    ASSERT_TRUE(sheet);
    // Divisible by three, so the cells begin and end on whole pixels.
    EXPECT_EQ(sheet->width() % 3, 0);
    EXPECT_EQ(sheet->height() % 3, 0);
    EXPECT_TRUE(sheet->hasAlphaChannel());
    // The same address means one kept object handed out by reference; the equal cacheKey shows its
    // pixels were not loaded anew.
    EXPECT_EQ(&DoodleArt::image(), &sheet);
    EXPECT_EQ(DoodleArt::image()->cacheKey(), sheet->cacheKey());

    const std::optional<QImage>& welcome = WelcomeIllustration::image();
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->hasAlphaChannel());
    EXPECT_EQ(&WelcomeIllustration::image(), &welcome);
    ASSERT_TRUE(BrandMark::image());

    // A default-made view draws from the shared picture.
    DoodleArt art(DoodleTopic::agents);
    art.resize(62, 62);
    EXPECT_FALSE(isBlank(painted(art)));
}

TEST(PageImages, PicturesDecodedAheadAreTheOnesTheWidgetsDraw) {
    // The window starts the decoding on the shared pool and builds its
    // widgets at once: whichever thread reads a picture first, each is read
    // once and the widgets draw the very picture a plain read gives.
    DecorationImages::prepare();
    DecorationImages::prepare();  // once per process
    WelcomeIllustration welcome;
    welcome.resize(240, 160);
    // Painted before the test itself asks for any kept picture, so this draw may meet the decoding
    // still under way.
    const QImage drawn = painted(welcome);
    const struct {
        const std::optional<QImage>& kept;
        const char* resource;
    } pictures[] = {{WelcomeIllustration::image(), WelcomeIllustration::kResource},
                    {DoodleArt::image(), DoodleArt::kResource},
                    {BrandMark::image(), BrandMark::kResource}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.resource);
        const std::optional<QImage> plain = ResourceImage::load(QString::fromLatin1(picture.resource));
        ASSERT_TRUE(picture.kept && plain);
        // QImage compares size and pixels here, not whether the two share data, so a separately
        // loaded copy can be equal.
        EXPECT_EQ(*picture.kept, *plain);
    }
    WelcomeIllustration fromPlainRead(ResourceImage::load(QString::fromLatin1(WelcomeIllustration::kResource)));
    fromPlainRead.resize(240, 160);
    // Two blank images would also be equal, so the comparison below needs this check first.
    EXPECT_FALSE(isBlank(drawn));
    EXPECT_EQ(drawn, painted(fromPlainRead));
}

TEST(PageImages, WithoutAPictureNothingIsDrawnAndTheFrameStays) {
    // Two ways to have no picture: a path that does not exist, and a file that exists but cannot
    // be decoded.
    EXPECT_FALSE(ResourceImage::load(QStringLiteral(":/NoSuchImage.png")));
    QTemporaryFile notAnImage;
    ASSERT_TRUE(notAnImage.open());
    notAnImage.write("this is not a PNG");
    notAnImage.close();
    EXPECT_FALSE(ResourceImage::load(notAnImage.fileName()));

    DoodleArt art(DoodleTopic::monitor, std::nullopt);
    art.setFixedSize(62, 62);
    // The widget paints nothing, yet keeps its fixed size, so the layout around it does not shift.
    EXPECT_TRUE(isBlank(painted(art)));
    EXPECT_EQ(art.size(), QSize(62, 62));

    WelcomeIllustration welcome(ResourceImage::load(notAnImage.fileName()));
    welcome.setFixedSize(260, 190);
    EXPECT_TRUE(isBlank(painted(welcome)));
    EXPECT_EQ(welcome.size(), QSize(260, 190));
}

TEST(WelcomeIllustration, KeepsItsProportionsLetterBoxed) {
    QImage wide(100, 50, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    WelcomeIllustration welcome(wide);
    welcome.resize(100, 100);
    // A 100 × 50 picture in a 100 × 100 frame keeps its size and is centred, which leaves 25 clear
    // rows above and below; y 10 and y 90 fall in those bands.
    const QImage image = painted(welcome);
    EXPECT_EQ(qAlpha(image.pixel(50, 10)), 0) << "band above";
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 30), QColor(Qt::red)) << "fills the width";
    EXPECT_EQ(qAlpha(image.pixel(50, 90)), 0) << "band below";
    expectHiddenFromScreenReaders(welcome);
    // The height limits the scale here: 135 / 760 is less than 220 / 1040. The width becomes about
    // 184.7, and half of the remaining 35.3 goes to the left.
    EXPECT_EQ(ResourceImage::fitted(QSizeF(1040, 760), QRectF(0, 0, 220, 135)),
              QRectF((220 - 135 * 1040.0 / 760) / 2, 0, 135 * 1040.0 / 760, 135));
}

TEST(BrandMark, DrawsTheMarkElseTheDriveSymbolInMint) {
    BrandMark standard;
    EXPECT_FALSE(standard.showsFallback());
    expectHiddenFromScreenReaders(standard);

    // A wide mark in a square frame keeps its proportions.
    QImage wide(40, 20, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    BrandMark mark(wide);
    // The mark fills the width at 40 × 20, so rows 10 to 29 are drawn and y 4 stays clear.
    mark.resize(40, 40);
    QImage image = painted(mark);
    EXPECT_EQ(qAlpha(image.pixel(20, 4)), 0);
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::blue));

    // Missing or unreadable: the drive symbol, in the mint of the current
    // appearance and nothing else.
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        // The appearance is shared state that Tints::mint() follows, so it is set before the
        // fallback is made and painted.
        AppColors::setCurrent(appearance);
        BrandMark fallback(std::nullopt);
        EXPECT_TRUE(fallback.showsFallback());
        fallback.resize(48, 48);
        image = painted(fallback);
        int mint = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                // Only opaque pixels are compared; the smoothed edges are partly transparent and
                // their stored colour may be rounded.
                if (colour.alpha() == 255) {
                    EXPECT_EQ(colour.rgb(), Tints::mint().rgb()) << x << "," << y;
                    ++mint;
                }
            }
        }
        // Without this count an empty picture would pass, as the loop would have compared nothing.
        EXPECT_GT(mint, 100) << "the symbol is drawn";
    }
    // Leaves the shared appearance dark for tests that run later in the same process.
    AppColors::setCurrent(Appearance::dark);
}

}  // namespace
}  // namespace zizarer
