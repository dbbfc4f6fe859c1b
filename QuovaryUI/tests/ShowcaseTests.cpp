// SPDX-License-Identifier: MIT
// The gallery views: device geometry, palette derivations, statement rows,
// captions and the three sections.
#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <limits>
#include <memory>

#include <QVBoxLayout>
#include "TestApp.h"

#include "quovaryui/dashboard/QVPageHeader.h"
#include "quovaryui/showcase/QVCaption.h"
#include "quovaryui/showcase/QVCover.h"
#include "quovaryui/showcase/QVDevice.h"
#include "quovaryui/showcase/QVGalleryPalettes.h"
#include "quovaryui/showcase/QVHero.h"
#include "quovaryui/showcase/QVShowcase.h"
#include "quovaryui/showcase/QVStatementRows.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/theme/QVTheme.h"
#include "showcase/QVFillImage.h"
#include "showcase/QVGalleryHeader.h"

using namespace quovary;

namespace {

// Checks the gallery views by number rather than against stored pictures. Static functions such as
// the device height, the row arrangement and the image fill run through tables of sizes with
// expected results; the widgets are built, themed, sized and read back through their geometry,
// palettes or rendered pixels. Tests that read a finished layout show the view and run
// processEvents() first, because Qt does pending layout work through events. A device 300 wide
// with ratio 0.5 recurs, so its height of 582 also explains the numbers in the hero and showcase
// tests.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// NaN fails every ordered comparison, so a guard written as "width <= 0" lets it through, and
// infinity passes "width > 0". The tables below use both to cover these gaps.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Needs a tolerance because QColor stores RGB channels as 16-bit integers, so a fraction such as
// 0.706 comes back slightly rounded. The limit is still finer than one 8-bit step (1/255, about
// 0.0039), so neighbouring 8-bit shades count as different.
bool sameColor(const QColor& a, const QColor& b) {
    return std::abs(a.redF() - b.redF()) < 1e-3 && std::abs(a.greenF() - b.greenF()) < 1e-3 &&
           std::abs(a.blueF() - b.blueF()) < 1e-3 && std::abs(a.alphaF() - b.alphaF()) < 1e-3;
}

// 120 by 240 has the ratio 0.5 used by the device tests, and solid white lets a pixel check tell
// the screen from the bezel. Without the fill a new QImage holds undefined pixels.
QImage screenshot() {
    QImage image(120, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

}  // namespace

// The ratio describes the screen, not the whole body. For width 300 the bezel is 3%, that is 9;
// the screen is 300 - 18 = 282 wide and 282 / 0.5 = 564 high, which makes the body 564 + 18 = 582
// high.
TEST(Device, Geometry) {
    const auto g = QVDeviceGeometry::of(300, 0.5);
    EXPECT_DOUBLE_EQ(g.height, 582);
    EXPECT_DOUBLE_EQ(g.bezel, 9);
    EXPECT_DOUBLE_EQ(g.screen.width(), 282);
    EXPECT_DOUBLE_EQ(g.screen.height(), 564);
    EXPECT_DOUBLE_EQ(g.bodyRadius, 40.5);
    EXPECT_NEAR(g.screenRadius, 32.43, 1e-9);
    // The island's width agrees with a fraction of the body's width (0.27 × 300 = 81), its height
    // and top with fractions of the body's height: 0.025 × 582 = 14.55 and 0.033 × 582 = 19.206.
    EXPECT_NEAR(g.island.width(), 81, 1e-9);
    EXPECT_NEAR(g.island.height(), 14.55, 1e-9);
    EXPECT_NEAR(g.islandTop, 19.206, 1e-9);
    EXPECT_NEAR(g.borderWidth, 0.9, 1e-12);
    // Below about 166.7 points wide the border keeps its 0.5 minimum.
    EXPECT_DOUBLE_EQ(QVDeviceGeometry::of(160, 1).borderWidth, 0.5);
    EXPECT_NEAR(QVDeviceGeometry::of(200, 1).borderWidth, 0.6, 1e-12);
}

// Covers the guard twice: the static height() must give 0, and a built widget must paint nothing
// even when a size is forced on it. Ratio 2 shows the ordinary sum: bezel 3, screen 94 / 2 = 47,
// height 47 + 6 = 53.
TEST(Device, RatiosAndWidthsThatAreNotPositiveAndFiniteDrawNothing) {
    const struct {
        double width;
        double ratio;
        double height;
    } cases[] = {
        {300, 0.5, 582}, {300, 1, 300},  {100, 2, 53},     {300, 0, 0}, {300, -0.5, 0},
        {300, kNaN, 0},  {300, kInf, 0}, {300, -kInf, 0},  {0, 0.5, 0}, {-300, 0.5, 0},
        {kNaN, 0.5, 0},  {kInf, 0.5, 0}, {300, 1e-320, 0},  // a denormal ratio would make an
                                                            // infinite screen
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(QVDevice::height(c.width, c.ratio), c.height)
            << c.width << " / " << c.ratio;
    }
    test::app();
    for (const double ratio : {0.0, -1.0, kNaN, kInf}) {
        QVDevice device(screenshot(), 300, ratio, Qt::black);
        EXPECT_TRUE(device.sizeHint().isEmpty()) << ratio;
        device.resize(200, 200);
        QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        // DrawWindowBackground is left out on purpose: with it, render() would also paint the
        // widget's background, and the blank check could fail although the device itself drew
        // nothing.
        device.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        bool blank = true;
        for (int y = 0; y < canvas.height() && blank; ++y) {
            for (int x = 0; x < canvas.width() && blank; ++x) {
                blank = qAlpha(canvas.pixel(x, y)) == 0;
            }
        }
        EXPECT_TRUE(blank) << ratio;
    }
}

TEST(Device, DrawsTheFrameInItsPlaceAndNamesItself) {
    test::app();
    QVDevice device(screenshot(), 300, 0.5, Qt::black);
    EXPECT_EQ(device.accessibleName(), QStringLiteral("App screen"));
    EXPECT_EQ(
        QVDevice(QImage(), 300, 0.5, Qt::black, QStringLiteral("Scan results")).accessibleName(),
        QStringLiteral("Scan results"));
    const QRectF frame = device.frameRect();
    EXPECT_EQ(frame.size(), QSizeF(300, 582));
    device.resize(device.sizeHint());
    QImage canvas(device.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    device.render(&canvas);
    const auto at = [&](double x, double y) {
        return canvas.pixelColor(static_cast<int>(frame.left() + x),
                                 static_cast<int>(frame.top() + y));
    };
    // The sample points follow from the geometry. y = 3 lies inside the 9-point bezel; the island
    // spans y 19.206 to 33.756, so 7 below its top is near its middle; it reaches 81 / 2 = 40.5 to
    // either side of x = 150, so 45 is just outside it.
    EXPECT_EQ(at(150, 300), QColor(Qt::white));              // the screenshot fills the screen
    EXPECT_EQ(at(150, 3), QVDevice::bezelColor());           // the bezel above it
    EXPECT_EQ(at(150, 19.206 + 7), QVDevice::bezelColor());  // the island over the screen
    EXPECT_EQ(at(150 + 45, 19.206 + 7), QColor(Qt::white));  // beside the island
    // Below the frame lies only its shadow: dark, partly transparent.
    const QColor shadow = canvas.pixelColor(static_cast<int>(frame.center().x()),
                                            static_cast<int>(frame.bottom() + 20));
    EXPECT_GT(shadow.alpha(), 0);
    EXPECT_LT(shadow.alpha(), 255);
}

// Looping over colorFields() means a newly listed colour is checked here without a change to the
// test. A derivation that is meant to replace it then needs the new name in its role list, or this
// fails.
TEST(GalleryPalettes, DerivationsReplaceOnlyTheirRoles) {
    const QStringList showcaseRoles = {"background", "foreground", "mutedForeground", "border",
                                       "hairline",   "brand",      "accentInk"};
    const QStringList photoRoles = {"foreground", "mutedForeground", "brand", "accentInk"};
    for (const QString& name : QVPalette::presetNames()) {
        const QVPalette palette = *QVPalette::preset(name);
        const struct {
            QVPalette derived;
            const QStringList& roles;
        } derivations[] = {{qvShowcase(palette), showcaseRoles},
                           {qvOverPhoto(palette), photoRoles}};
        for (const auto& d : derivations) {
            for (const auto& field : QVPalette::colorFields()) {
                if (!d.roles.contains(QString::fromLatin1(field.name))) {
                    EXPECT_EQ(d.derived.*field.member, palette.*field.member)
                        << name.toStdString() << " " << field.name;
                }
            }
            // Everything that is not a colour is copied, apart from isDark.
            QVPalette back = d.derived;
            // Putting the source's colours back leaves only the other members free to differ, so
            // one comparison of whole palettes covers them without naming each.
            for (const auto& field : QVPalette::colorFields()) {
                back.*field.member = palette.*field.member;
            }
            // Both derivations set isDark whatever the source had, so it is checked alone and then
            // restored; otherwise a light preset would fail the comparison.
            EXPECT_TRUE(back.isDark);
            back.isDark = palette.isDark;
            EXPECT_EQ(back, palette) << name.toStdString();
        }
        const QVPalette stage = qvShowcase(palette);
        EXPECT_EQ(stage.background, palette.toneInk);
        EXPECT_TRUE(sameColor(stage.mutedForeground, qvColor(0.706, 0.647, 0.588)));
        EXPECT_TRUE(sameColor(stage.border, qvColor(1, 1, 1, 0.12)));
        const QVPalette photo = qvOverPhoto(palette);
        EXPECT_EQ(photo.background, palette.background);
        EXPECT_TRUE(sameColor(photo.brand, qvColor(1.0, 0.851, 0.761)));
        EXPECT_TRUE(sameColor(photo.mutedForeground, qvColor(1, 1, 1, 0.86)));
    }
    // The stage follows the receiver's toneInk.
    QVPalette other = QVPalette::base();
    other.toneInk = QColor(Qt::darkBlue);
    EXPECT_NE(qvShowcase(other).background, qvShowcase(QVPalette::base()).background);
}

// Without a lead there is one run in the muted colour; with one, a foreground run comes before it.
// The joined runs already contain the space between them, so a caller must not add another.
TEST(Caption, LeadAndTextAreOneParagraph) {
    const QVPalette p = QVPalette::paper();
    const auto alone = QVCaption::runs(p, std::nullopt, QStringLiteral("Scans stay here."));
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].color, p.mutedForeground);
    const auto led = QVCaption::runs(p, QStringLiteral("Private."), QStringLiteral("Scans stay."));
    ASSERT_EQ(led.size(), 2);
    EXPECT_EQ(led[0].text + led[1].text, QStringLiteral("Private. Scans stay."));
    EXPECT_EQ(led[0].color, p.foreground);
    test::app();
    QVCaption caption(QStringLiteral("Lead"), QStringLiteral("<b>plain</b>"));
    EXPECT_EQ(caption.displayedText(), QStringLiteral("Lead <b>plain</b>"));
}

// Wide needs at least 620 points and also room for its columns: 200 + 24 + bodyMinimum + 24 + 120,
// that is 368 + bodyMinimum. The two limits meet at a minimum of 252; beyond it the body decides,
// as with 400, which needs 768 and so turns compact at 767.
TEST(StatementRows, FirstArrangementThatFits) {
    using A = QVStatementRows::Arrangement;
    const struct {
        double width;
        double bodyMinimum;
        A expected;
    } cases[] = {
        {620, 0, A::wide},      {619.9, 0, A::compact},   {1200, 80, A::wide},
        {640, 300, A::compact},  // 200 + 24 + 300 + 24 + 120 = 668
        {620, 252, A::wide},    {667.5, 300, A::compact}, {668, 300, A::wide},
        {767, 400, A::compact}, {768, 400, A::wide},      {0, 0, A::compact},
        {-10, 0, A::compact},   {kNaN, 0, A::compact},    {kInf, 0, A::wide},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVStatementRows::arrangement(c.width, c.bodyMinimum), c.expected)
            << c.width << " " << c.bodyMinimum;
    }
}

TEST(StatementRows, WideAndCompactLayouts) {
    test::app();
    QVStatementRows rows({{QStringLiteral("Stays on this computer"),
                           QStringLiteral("Scans, history and plans are kept in your home folder "
                                          "and never leave it."),
                           QStringLiteral("Always"), true},
                          {QStringLiteral("Moves to the Trash"),
                           QStringLiteral("Nothing is deleted outright."), std::nullopt, true}});
    qvTheme(&rows, QVPalette::gallery());
    ASSERT_EQ(rows.entries().size(), 2);
    for (const int width : {900, 500}) {
        rows.resize(width, rows.heightForWidth(width));
        rows.show();
        QApplication::processEvents();
        // Comparing with 620 alone is enough for these texts: at 900 a body may need up to 900 -
        // 368 = 532 points before its row turns compact.
        const bool wide = width >= 620;
        for (int i = 0; i < 2; ++i) {
            QWidget* entry = rows.entries()[i];
            SCOPED_TRACE(testing::Message() << width << " row " << i);
            EXPECT_EQ(rows.arrangementOf(i), wide ? QVStatementRows::Arrangement::wide
                                                  : QVStatementRows::Arrangement::compact);
            // findChildren() follows the order of the parent's child list, so the indices below
            // rely on the entry holding its title first, then the body, then the status.
            const auto texts = entry->findChildren<QVStyledText*>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(texts.size(), i == 0 ? 3 : 2);  // a row without status has no status text
            QVStyledText* title = texts[0];
            QVStyledText* body = texts[1];
            EXPECT_EQ(title->y(), QVStatementRows::kPadding);
            for (QVStyledText* text : texts) {
                // Every text gets the height its lines need, inside the entry.
                EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
                EXPECT_LE(text->geometry().bottom(), entry->height() - QVStatementRows::kPadding);
                // QRect::right() is the last pixel inside the rectangle, so a text that ends
                // exactly at the row's edge has right() equal to width - 1.
                EXPECT_LE(text->geometry().right(), width - 1);
            }
            if (wide) {
                EXPECT_EQ(title->width(), 200);
                EXPECT_EQ(body->x(), 224);
                // Title and body share their first baseline.
                EXPECT_NEAR(title->y() + title->firstBaseline(), body->y() + body->firstBaseline(),
                            1);
            } else {
                EXPECT_EQ(body->x(), 0);
                EXPECT_EQ(body->width(), width);
                EXPECT_GE(body->y(), title->geometry().bottom() + QVStatementRows::kBodyGap);
            }
            if (texts.size() == 3) {
                QVStyledText* status = texts[2];
                EXPECT_EQ(status->geometry().right(), width - 1);  // at the trailing edge
                EXPECT_NEAR(title->y() + title->firstBaseline(),
                            status->y() + status->firstBaseline(), 1);
                EXPECT_GE(status->x() - title->geometry().right() - 1,
                          wide ? 24 : QVStatementRows::kCompactGap);
            }
        }
    }
    QVStatementRows empty({});
    EXPECT_EQ(empty.sizeHint().height(), 1);  // the top rule alone
}

// The stage shows 90% of the device, 523.8 points, rounded up to 524. The frame keeps its full
// 582, so 582 - 524 = 58 points fall below the stage, within 0.5 of the exact 58.2.
TEST(GallerySections, HeroCutsTheDeviceAtTheStageEdge) {
    test::app();
    QVHero hero(
        {QStringLiteral("New"), QStringLiteral("See Your Disk"), std::nullopt, std::nullopt, 44},
        std::nullopt, {screenshot(), std::nullopt, 0.5, 300}, std::nullopt);
    qvTheme(&hero, QVPalette::hearth());
    hero.resize(900, hero.heightForWidth(900));
    hero.show();
    QApplication::processEvents();
    EXPECT_EQ(hero.note(), nullptr);
    EXPECT_EQ(hero.actionRow()->height(), QVHero::kActionsGap);  // an empty row keeps its padding
    QWidget* stage = hero.stage();
    EXPECT_EQ(stage->height(), QVHero::kStageGap + 524);  // 0.9 × 582 = 523.8
    // frameRect() is in the device's own coordinates; adding pos() moves it into its parent's,
    // where it can be compared with the stage.
    const QRectF frame = hero.device()->frameRect().translated(hero.device()->pos());
    EXPECT_EQ(frame.top(), QVHero::kStageGap);
    EXPECT_NEAR(frame.bottom() - stage->height(), 58.2, 0.5);  // lost below the stage
    EXPECT_NEAR(frame.center().x(), stage->width() / 2.0, 0.5);
    // The device belongs to the page's palette: the hero changes nothing.
    EXPECT_EQ(QVTheme::paletteOf(hero.device()), QVPalette::hearth());
}

// The two showcases differ in their caption parts: a note alone is enough to build the caption
// block, a lead alone is not. The page owns both through the parent argument and deletes them.
TEST(GallerySections, ShowcaseLiftsTheDeviceAndThemesItsStage) {
    test::app();
    QWidget page;
    auto* leadOnly =
        new QVShowcase({std::nullopt, QStringLiteral("Stage"), std::nullopt, std::nullopt, 40},
                       {screenshot(), std::nullopt, 0.5, 300}, QStringLiteral("Lead"), std::nullopt,
                       std::nullopt, 520, &page);
    auto* noted =
        new QVShowcase({std::nullopt, QStringLiteral("Stage"), std::nullopt, std::nullopt, 40},
                       {screenshot(), std::nullopt, 0.5, 300}, std::nullopt, std::nullopt,
                       QStringLiteral("A note"), 520, &page);
    qvTheme(&page, QVPalette::signal());
    EXPECT_EQ(leadOnly->captionBlock(), nullptr);  // a lead without a caption shows nothing
    ASSERT_NE(noted->captionBlock(), nullptr);
    EXPECT_DOUBLE_EQ(QVShowcase::glowRadius(520), 442);
    page.show();
    noted->resize(900, noted->heightForWidth(900));
    QApplication::processEvents();
    const QRectF frame = noted->device()->frameRect().translated(noted->device()->pos());
    // The device is raised by a tenth of its height, 0.1 × 582 = 58.2, so its top lies above the
    // showcase's own upper edge and is negative.
    EXPECT_NEAR(frame.top(), -58.2, 0.5);
    // Content takes the stage palette derived from the page's, and follows it.
    EXPECT_EQ(QVTheme::paletteOf(noted->captionBlock()), qvShowcase(QVPalette::signal()));
    // A stage palette derived once and then kept would pass the check above but fail after this
    // second theme.
    qvTheme(&page, QVPalette::gallery());
    EXPECT_EQ(QVTheme::paletteOf(noted->captionBlock()), qvShowcase(QVPalette::gallery()));
    EXPECT_EQ(QVTheme::paletteOf(noted).background, QVPalette::gallery().toneInk);
}

// The header is placed from the lower edge: with a credit it ends at 420 - 56 = 364, without one
// at 420 - 48 = 372. QRect::bottom() is y + height - 1, which is why 1 is added before comparing.
TEST(GallerySections, CoverPlacesItsHeaderAboveTheCredit) {
    test::app();
    for (const bool credited : {true, false}) {
        QWidget page;
        auto* cover = new QVCover(
            {QStringLiteral("Field notes"), QStringLiteral("Cover"), QStringLiteral("Story"),
             QStringLiteral("A lede."), 40},
            std::nullopt,
            credited ? std::optional<QString>(QStringLiteral("Photo: A. Person")) : std::nullopt,
            420, &page);
        qvTheme(&page, QVPalette::paper());
        page.show();
        cover->resize(900, 420);
        QApplication::processEvents();
        EXPECT_EQ(cover->height(), 420);
        EXPECT_EQ(cover->header()->geometry().bottom() + 1, 420 - (credited ? 56 : 48));
        EXPECT_EQ(cover->header()->x(), 24);
        EXPECT_EQ(credited, cover->credit() != nullptr);
        EXPECT_EQ(QVTheme::paletteOf(cover->header()), qvOverPhoto(QVPalette::paper()));
    }
}

// In 1000 points the 640-point column leaves 360 free, of which none, half (180) or all goes to
// its left. Trailing moves only the column, so the alignment of the lines cannot simply be copied
// from the column's.
TEST(GalleryHeader, ColumnSitsByAlignmentAndLinesStayLeadingWhenTrailing) {
    test::app();
    const struct {
        QVHorizontalAlignment alignment;
        int x;  // of a 640-point column in a 1000-point header
        Qt::Alignment lines;
    } cases[] = {
        {QVHorizontalAlignment::leading, 0, Qt::AlignLeft},
        {QVHorizontalAlignment::center, 180, Qt::AlignHCenter},
        {QVHorizontalAlignment::trailing, 360, Qt::AlignLeft},
    };
    for (const auto& c : cases) {
        QVGalleryHeader header(QStringLiteral("Eyebrow"), QStringLiteral("Title"), std::nullopt,
                               QStringLiteral("A lede"), 40, c.alignment);
        EXPECT_EQ(header.columnRect(1000).x(), c.x);
        EXPECT_EQ(header.columnRect(1000).width(), QVGalleryHeader::kMaximumWidth);
        EXPECT_EQ(static_cast<QVTextView*>(header.lede())->lineAlignment(), c.lines);
        EXPECT_EQ(header.columnRect(300), QRect(0, 0, 300, header.heightForWidth(300)));
    }
    // The title alone: no padding of the missing parts.
    QVGalleryHeader bare(std::nullopt, QStringLiteral("Title"), std::nullopt, std::nullopt, 40,
                         QVHorizontalAlignment::leading);
    // A lone QVDisplay with the same text and size is the measure: any gap kept for an absent
    // eyebrow or lede would make the header taller than this.
    QVDisplay title(QStringLiteral("Title"), std::nullopt, 40);
    EXPECT_EQ(bare.heightForWidth(600), title.heightForWidth(600));
    EXPECT_EQ(bare.eyebrow(), nullptr);
    EXPECT_EQ(bare.lede(), nullptr);
}

// The larger of the two box-to-image ratios is the scale, and the result is centred. 200 × 100 in
// 100 × 100 gives max(0.5, 1) = 1 and x = (100 - 200) / 2 = -50; 100 × 400 in 200 × 200 gives
// max(2, 0.5) = 2, so 800 high at y = -300. An image of size zero has no ratio, hence the box
// itself.
TEST(FillImage, CoversItsSpaceAndCrops) {
    const struct {
        QSizeF image;
        QRectF box;
        QRectF drawn;
    } cases[] = {
        {{200, 100}, {0, 0, 100, 100}, {-50, 0, 200, 100}},   // wider: cropped at the sides
        {{100, 400}, {0, 0, 200, 200}, {0, -300, 200, 800}},  // taller: cropped above and below
        {{50, 50}, {10, 10, 100, 100}, {10, 10, 100, 100}},   // same ratio: scaled up
        {{0, 0}, {0, 0, 80, 40}, {0, 0, 80, 40}},             // no image: the box
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVFillImage::fillRect(c.image, c.box), c.drawn) << c.image.width();
    }
}

// The page is not resized between the two themes, so no resize from outside starts the work: a
// view that measures its texts only when resized would keep the old heights and fail here.
TEST(GallerySections, ANewThemeLaysTheTextsOutAgain) {
    test::app();
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* rows = new QVStatementRows({{QStringLiteral("Stays here"),
                                       QStringLiteral("Scans and plans are kept in your home "
                                                      "folder and never leave it."),
                                       QStringLiteral("Always"), true}});
    auto* cover = new QVCover({QStringLiteral("Notes"), QStringLiteral("Cover"), std::nullopt,
                               QStringLiteral("A lede that wraps over a few lines when the "
                                              "cover is narrow enough for it to."),
                               44},
                              std::nullopt, QStringLiteral("Credit"), 400);
    auto* header = new QVPageHeader(QStringLiteral("A title that wraps at this width"),
                                    QStringLiteral("Its description."));
    column->addWidget(rows);
    column->addWidget(cover);
    column->addWidget(header);
    qvTheme(&page, QVPalette::base());
    page.resize(560, page.heightForWidth(560));
    page.show();
    QApplication::processEvents();
    // The same size, other fonts: every text must take its new height.
    qvTheme(&page, QVPalette::paper());
    QApplication::processEvents();
    // The search is recursive, so it also reaches texts nested inside the rows, the cover and the
    // header. Hidden or zero-width ones are skipped, as their height says nothing about the
    // layout.
    for (QVTextView* text : page.findChildren<QVTextView*>()) {
        if (text->isVisible() && text->width() > 0) {
            EXPECT_EQ(text->height(), text->heightForWidth(text->width()))
                << text->displayedText().toStdString();
        }
    }
    // With a new height the header must also move to keep its distance from the lower edge. The
    // 400 holds only while the column layout leaves the cover at the height it was built with.
    EXPECT_EQ(cover->header()->geometry().bottom() + 1, 400 - cover->headerBottom());
}
