// SPDX-License-Identifier: MIT
// Button, card, section header and status pill: measures, colours, painting.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "TestApp.h"
#include "quovaryui/components/QVButton.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/components/QVShapes.h"
#include "quovaryui/components/QVStatusPill.h"
#include "quovaryui/marks/QVAssistantMark.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVEyebrow.h"
#include "quovaryui/text/QVLede.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

namespace {

// Renders `widget` (at its current size, or its size hint) into an image.
QImage render(QWidget* widget) {
    // WA_Resized is set by an explicit resize, so a size chosen by the test is kept and other
    // widgets take their size hint. The floor of 1 x 1 matters for a widget with no valid hint,
    // where the image would otherwise be null.
    if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized)) {
        widget->resize(widget->sizeHint().expandedTo(QSize(1, 1)));
    }
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill the alpha checks on unpainted
    // pixels would read garbage.
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the widget's window background out of the image. That
    // is what lets tests read alpha 0 as "the widget painted nothing here".
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Stops at the first fully opaque pixel whose red, green and blue are each within the tolerance,
// bounds included: with 6, a red of 206 matches 200 and 207 does not. Translucent pixels are
// skipped, so a faint tint over nothing cannot pass as the colour.
bool hasPixelNear(const QImage& image, const QColor& colour, int tolerance = 6) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

// Shows `widget` offscreen at `width` and its height for that width.
void showAt(QWidget* widget, int width) {
    // The attribute has to be set before show(), or a real window would appear. Processing events
    // afterwards lets pending layout work finish, so that callers read final geometries. The
    // widget must supply a height for its width, as QWidget's default answer is -1.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->resize(width, widget->heightForWidth(width));
    widget->show();
    QCoreApplication::processEvents();
}

}  // namespace

class QVComponentTest : public ::testing::Test {
protected:
    // Runs before each test body, because Qt needs an application object before a QWidget is
    // constructed.
    void SetUp() override { test::app(); }
};

TEST_F(QVComponentTest, EveryComponentPaintsUnderEveryPreset) {
    // Each preset gets a fresh window, so no theme carries over from the one before. The trace
    // puts the preset's name into a failure message, which would otherwise not tell which round
    // failed.
    for (const QString& name : QVPalette::presetNames()) {
        SCOPED_TRACE(name.toStdString());
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        for (auto kind : {QVButtonStyle::Kind::brand, QVButtonStyle::Kind::solid,
                          QVButtonStyle::Kind::outline, QVButtonStyle::Kind::link}) {
            auto* button = new QVButton(QStringLiteral("Scan"), kind);
            button->setSymbol(QStringLiteral("folder"));
            layout->addWidget(button);
            auto* pressed = new QVButton(QStringLiteral("Scan"), kind);
            // setDown gives the pressed look without a mouse event, so both states of each kind
            // are painted in one picture.
            pressed->setDown(true);
            layout->addWidget(pressed);
        }
        layout->addWidget(new QVCard(20, new QVLede(QStringLiteral("inside"))));
        layout->addWidget(new QVCard(0));
        layout->addWidget(new QVSectionHeader(QStringLiteral("Eyebrow"), QStringLiteral("Title"),
                                              QStringLiteral("Accent"), QStringLiteral("Lede")));
        for (auto tone :
             {QVStatusPill::Tone::neutral, QVStatusPill::Tone::success, QVStatusPill::Tone::danger,
              QVStatusPill::Tone::warning, QVStatusPill::Tone::brand}) {
            layout->addWidget(new QVStatusPill(QStringLiteral("state"), tone));
        }
        layout->addWidget(new QVStatusPill(QString()));
        for (QVAssistant assistant : kAllAssistants) {
            layout->addWidget(new QVAssistantMarkView(assistant, 32));
        }
        // The theme is applied after the children are in place, so it has to reach widgets that
        // already exist. The dereference relies on preset() knowing each name that presetNames()
        // lists.
        qvTheme(&window, *QVPalette::preset(name));
        // This explicit resize also keeps render() from replacing the width of 600 with the size
        // hint.
        window.resize(600, window.sizeHint().height());
        const QImage image = render(&window);
        EXPECT_TRUE(hasPixelNear(image, QVPalette::preset(name)->background));
        EXPECT_TRUE(hasPixelNear(image, QVPalette::preset(name)->brand, 10));
    }
}

TEST_F(QVComponentTest, ButtonSizesFollowTheirKind) {
    const QVPalette base = QVPalette::base();
    const QFontMetricsF metrics(QVButtonStyle::labelFont(base));
    // Measured in lower case because that is what the button shows under the base palette; the
    // capitals of "Scan Folder" would have other advances.
    const double text = metrics.horizontalAdvance(QStringLiteral("scan folder"));

    QVButton brand(QStringLiteral("Scan Folder"));
    EXPECT_EQ(brand.displayedText(), QStringLiteral("scan folder"));
    EXPECT_EQ(brand.sizeHint().height(), 46);
    // The width is the text plus 22 on either side, rounded up so the label is not clipped. For a
    // text of 100.3 that is 144.3, hence 145. A link has 4 on either side, giving 109, and a
    // symbol adds 22 to the normal width, giving 167.
    EXPECT_EQ(brand.sizeHint().width(), static_cast<int>(std::ceil(text + 44)));

    QVButton link(QStringLiteral("Scan Folder"), QVButtonStyle::Kind::link);
    EXPECT_EQ(link.sizeHint().height(), 32);
    EXPECT_EQ(link.sizeHint().width(), static_cast<int>(std::ceil(text + 8)));

    QVButton symbol(QStringLiteral("Scan Folder"), QVButtonStyle::Kind::outline);
    symbol.setSymbol(QStringLiteral("folder"));
    EXPECT_EQ(symbol.sizeHint().width(), static_cast<int>(std::ceil(text + 44 + 16 + 6)));
}

TEST_F(QVComponentTest, ButtonColoursComeFromThePalette) {
    const QVPalette p = QVPalette::hearth();
    using K = QVButtonStyle::Kind;
    // The fill and ring are optional. Comparing one with a colour passes only if it is set and
    // equal, while EXPECT_FALSE proves that it is absent. Brand therefore has a fill without a
    // ring, outline a ring without a fill, and link neither.
    const auto brand = QVButtonStyle::colors(K::brand, p);
    EXPECT_EQ(brand.label, p.brandForeground);
    EXPECT_EQ(brand.fill, p.brand);
    EXPECT_FALSE(brand.ring);
    const auto solid = QVButtonStyle::colors(K::solid, p);
    EXPECT_EQ(solid.label, p.primaryForeground);
    EXPECT_EQ(solid.fill, p.primary);
    const auto outline = QVButtonStyle::colors(K::outline, p);
    EXPECT_EQ(outline.label, p.foreground);
    EXPECT_FALSE(outline.fill);
    EXPECT_EQ(outline.ring, p.border);
    const auto link = QVButtonStyle::colors(K::link, p);
    EXPECT_EQ(link.label, p.brand);
    EXPECT_FALSE(link.fill || link.ring);
    EXPECT_EQ(QVButtonStyle::horizontalPadding(K::link), 4);
    EXPECT_EQ(QVButtonStyle::minimumHeight(K::outline), 46);
}

TEST_F(QVComponentTest, LinkButtonDrawsNoCapsule) {
    QWidget window;
    auto* link = new QVButton(QStringLiteral("More"), QVButtonStyle::Kind::link, &window);
    qvTheme(&window, QVPalette::base());
    link->resize(link->sizeHint());
    const QImage image = render(link);
    // The corners and the middle of the left padding stay empty.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // Halfway down, a capsule would reach the left edge, so this pixel would be covered if one
    // were drawn. It lies inside the link's padding of 4, clear of the label.
    EXPECT_EQ(image.pixelColor(1, image.height() / 2).alpha(), 0);
    EXPECT_TRUE(hasPixelNear(image, QVPalette::base().brand, 40));
}

TEST_F(QVComponentTest, LabelCaseFollowsUiLowercaseOnly) {
    QWidget window;
    QFont shouting = window.font();
    // Child widgets inherit the window's font, so its capitals would reach the label if the button
    // drew with the inherited setting. The label font has to state mixed case itself.
    shouting.setCapitalization(QFont::AllUppercase);
    window.setFont(shouting);
    QVPalette palette = QVPalette::base();
    palette.uiLowercase = false;
    qvTheme(&window, palette);
    // The button is created after the theme is set, so it has to pick up the palette from its
    // parent and not wait for a change of theme.
    auto* button =
        new QVButton(QStringLiteral("Send Feedback"), QVButtonStyle::Kind::solid, &window);
    EXPECT_EQ(button->displayedText(), QStringLiteral("Send Feedback"));
    EXPECT_EQ(QVButtonStyle::labelFont(palette).capitalization(), QFont::MixedCase);
}

TEST_F(QVComponentTest, ButtonPressAnimatesTowardScaleAndFade) {
    QVButton button(QStringLiteral("Go"));
    button.resize(button.sizeHint());
    EXPECT_EQ(button.pressProgress(), 0);
    button.setDown(true);
    render(&button);  // painting notices the state
    QElapsedTimer timer;
    timer.start();
    // The animation advances through the event loop, so the loop has to keep pumping events. The
    // limit of two seconds turns a stalled animation into a failed check instead of a hang.
    while (button.pressProgress() < 1 && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Exact equality holds only when the animation finishes on its end value, not merely close to
    // it.
    EXPECT_EQ(button.pressProgress(), 1);
    EXPECT_EQ(QVButtonStyle::kPressedScale, 0.98);
    EXPECT_EQ(QVButtonStyle::kPressedOpacity, 0.9);
}

TEST_F(QVComponentTest, ClicksCountInsideTheCapsuleOnly) {
    QVButton button(QStringLiteral("Scan Folder"));
    button.resize(button.sizeHint());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    // Sends the press and the release straight to the button, so it need not be shown. The last
    // button argument is the state after the event: left held for the press, none for the release.
    // QAbstractButton emits clicked on the release, provided that the press was accepted.
    auto click = [&](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), button.mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at),
                            button.mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &release);
    };
    click(button.rect().center());
    EXPECT_EQ(clicks, 1);
    // One pixel below the top edge still counts at mid-width, where the capsule's outline is
    // straight. The corners tested next are inside the widget's rectangle but cut off by the
    // rounded ends, so the count stays at 2.
    click(QPoint(button.width() / 2, 1));
    EXPECT_EQ(clicks, 2);
    click(QPoint(0, 0));  // outside the rounded end
    click(QPoint(button.width() - 1, button.height() - 1));
    EXPECT_EQ(clicks, 2);
}

TEST_F(QVComponentTest, CardRadiusShadowAndPadding) {
    QVPalette light = QVPalette::base();
    QVPalette dark = light;
    dark.isDark = true;
    EXPECT_EQ(QVCard::cornerRadius(light), 16);
    EXPECT_EQ(QVCard::shadowOpacity(light), 0.06);
    EXPECT_EQ(QVCard::shadowOpacity(dark), 0.3);
    const QVShadow a = QVCard::shadow(light, QSizeF(200, 100));
    const QVShadow b = QVCard::shadow(dark, QSizeF(200, 100));
    EXPECT_EQ(a.shape, b.shape);  // only the shadow's opacity differs
    // QColor stores alpha in 16 bits, so 0.3 comes back slightly rounded and needs a tolerance.
    EXPECT_NEAR(b.color.alphaF(), 0.3, 1e-4);
    EXPECT_EQ(a.blur, 18);
    EXPECT_EQ(a.offset, QPointF(0, 8));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Without the layout's default margins the card fills the window, which makes its rectangle
    // 300 x 120.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setMinimumSize(50, 40);
    auto* card = new QVCard(0, content);
    layout->addWidget(card);
    qvTheme(&window, light);
    window.resize(300, 120);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(content->geometry(), card->rect());  // padding 0: edge to edge
    // The padding changes while the window is shown, so the layout has to be redone; the events
    // below let that happen. A card of 300 x 120 then leaves 260 x 80 for its content.
    card->setPadding(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(content->geometry(), card->rect().adjusted(20, 20, -20, -20));
    auto* effect = qobject_cast<QVLayerEffect*>(card->graphicsEffect());
    // Both checks are fatal, since the lines below dereference the effect and its shadow.
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->shadow().has_value());
    EXPECT_NEAR(effect->shadow()->color.alphaF(), 0.06, 1e-4);
    // Changing the theme has to update the existing effect. If the card installed a new one,
    // QWidget would delete the old one and this pointer would dangle. The ink preset must be dark
    // for the opacity to rise from 0.06 to 0.3.
    qvTheme(&window, QVPalette::ink());
    EXPECT_NEAR(effect->shadow()->color.alphaF(), 0.3, 1e-4);
}

TEST_F(QVComponentTest, CardHairlineStaysInsideItsBounds) {
    QWidget window;
    auto* card = new QVCard(0, nullptr, &window);
    QVPalette palette = QVPalette::base();
    // Pure red and pure blue keep the line and the fill in separate channels, so a blend of the
    // two shows up as a lower red.
    palette.hairline = QColor(255, 0, 0);
    palette.card = QColor(0, 0, 255);
    qvTheme(&window, palette);
    window.resize(120, 80);
    card->resize(120, 80);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QCoreApplication::processEvents();
    const QImage image = render(card);
    // A shadow of opacity 0.06 can reach an alpha of about 15.3 out of 255, which is where the
    // limit of 16 comes from.
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 16);  // rounded corner: only the faint shadow
    // A line centred on the boundary would lose its outer half and mix with the blue fill. Full
    // red in the outermost row and column shows that it is drawn wholly inside.
    EXPECT_EQ(image.pixelColor(60, 0).red(), 255);  // hairline on the top row
    EXPECT_EQ(image.pixelColor(60, 40), QColor(0, 0, 255));  // card fill inside
    EXPECT_EQ(image.pixelColor(119, 40).red(), 255);         // and on the last column
}

TEST_F(QVComponentTest, ShadowBoundsMoveWithTheWidgetsRectangle) {
    // Qt asks for the bounds with the rectangle in the parent's coordinates.
    QVLayerEffect effect;
    effect.setShadow(QVCard::shadow(QVPalette::base(), QSizeF(50, 40)));
    const QRectF local = effect.boundingRectFor(QRectF(0, 0, 50, 40));
    EXPECT_EQ(effect.boundingRectFor(QRectF(100, 200, 50, 40)), local.translated(100, 200));
    // The shape ends at 40 + 8 = 48, and a spill of more than three blurs takes the bounds past
    // 102. Bounds that were too small would cut the soft edge off when painting.
    EXPECT_GT(local.bottom(), 40 + 8 + 3 * 18);  // the blur spills below the offset shape
    EXPECT_LT(local.top(), -2 * 18);
    QVMotionTransform zoom;
    zoom.scale = 0.5;
    // The anchor is relative to the widget's rectangle, here the middle of its top edge. Read in
    // the parent's coordinates, it would send the corner (100, 200) to 25 + 0.5 x 75 = 62.5 and
    // 100, and the two bounds would no longer differ by a plain shift.
    zoom.anchor = QPointF(25, 0);
    effect.setMotion(zoom);
    EXPECT_EQ(effect.boundingRectFor(QRectF(100, 200, 50, 40)),
              effect.boundingRectFor(QRectF(0, 0, 50, 40)).translated(100, 200));
}

TEST_F(QVComponentTest, ShadowFallsOffAsAGaussianOfItsBlur) {
    // Beside a long straight edge an opaque shadow has the tail of a normal
    // distribution: half strength at the edge, 15.9 % one deviation out and
    // 2.3 % two deviations out.
    for (const double blur : {6.0, 18.0}) {
        SCOPED_TRACE(blur);
        QWidget window;
        QPalette white = window.palette();
        // On white, a black shadow lowers red by exactly its own strength, so 1 - red can be read
        // as the shadow's alpha.
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        auto* casting = new QWidget(&window);
        // The right edge is at x = 240, and the samples lie at y = 240, halfway down. The other
        // edges are 200 away, over 11 deviations even at a blur of 18, so they add nothing
        // measurable.
        casting->setGeometry(40, 40, 200, 400);
        QVShadow shadow;
        shadow.shape.addRect(0, 0, 200, 400);
        shadow.color = Qt::black;
        shadow.blur = blur;
        QVLayerEffect::ensure(casting)->setShadow(shadow);
        window.resize(400, 480);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();
        for (const double deviations : {0.0, 1.0, 2.0}) {
            // Column 240 is the first one outside the casting widget. Pixel indices match widget
            // coordinates here at a device pixel ratio of 1.
            const int x = 240 + static_cast<int>(std::lround(deviations * blur));
            const double distance = x + 0.5 - 240;  // to the pixel's centre
            // This is the upper tail of the normal distribution. With a blur of 18 and one
            // deviation, x is 258 and the distance 18.5, which gives about 0.152, or a red near
            // 216.
            const double expected = 0.5 * std::erfc(distance / blur / std::sqrt(2.0));
            const double strength = 1 - image.pixelColor(x, 240).redF();
            EXPECT_NEAR(strength, expected, 0.025) << deviations << " deviations out";
        }
    }
}

TEST_F(QVComponentTest, CardCornersShowWhatLiesUnderTheCard) {
    QWidget window;
    qvTheme(&window, QVPalette::base());
    auto* surface = new QWidget(&window);
    surface->setAutoFillBackground(true);
    QPalette red = surface->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    surface->setPalette(red);
    auto* card = new QVCard(0, nullptr, surface);
    surface->setGeometry(0, 0, 200, 120);
    card->setGeometry(40, 30, 120, 60);
    window.resize(200, 120);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    // The surface's red has to show through here. The shadow darkens it by at most 6 %, leaving
    // about 239, above the limit of 230, while a pale box behind the corner would raise green past
    // 20.
    const QColor corner = image.pixelColor(40, 30);  // outside the rounded corner
    EXPECT_GT(corner.red(), 230);
    EXPECT_LT(corner.green(), 20);
    EXPECT_EQ(image.pixelColor(100, 60), QColor(Qt::white));  // the card itself
}

TEST_F(QVComponentTest, HeaderWithOnlyATitleHasNoRoomForMissingParts) {
    QVSectionHeader header(QStringLiteral("Storage"), 28);
    EXPECT_EQ(header.eyebrow(), nullptr);
    EXPECT_EQ(header.lede(), nullptr);
    // A display built alone with the same text and size is the yardstick. Equal hints and heights
    // show that the absent eyebrow and lede leave no spacing behind.
    QVDisplay alone(QStringLiteral("Storage"), std::nullopt, 28);
    EXPECT_EQ(header.sizeHint(), alone.sizeHint());
    EXPECT_EQ(header.heightForWidth(500), alone.heightForWidth(500));
}

TEST_F(QVComponentTest, HeaderStacksItsPartsTwelvePointsApart) {
    QVSectionHeader header(QStringLiteral("Eyebrow"), QStringLiteral("Title"), std::nullopt,
                           QStringLiteral("Lede"));
    showAt(&header, 600);
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row below
    // it, from which gaps can be counted.
    const int eyebrowBottom = header.eyebrow()->geometry().bottom() + 1;
    EXPECT_EQ(header.title()->geometry().top() - eyebrowBottom, 12);
    const int titleBottom = header.title()->geometry().bottom() + 1;
    // The gap above the lede is 16, wider than the 12 above the title. The height check that
    // follows shows that nothing is added below the last part.
    EXPECT_EQ(header.lede()->geometry().top() - titleBottom, 16);
    EXPECT_EQ(header.heightForWidth(600), header.lede()->geometry().bottom() + 1);
}

TEST_F(QVComponentTest, TrailingHeaderSitsAtTheTrailingEdgeWithLeadingLines) {
    const QString lede =
        QStringLiteral("A lede long enough to wrap onto a second line inside the header's column.");
    QVSectionHeader header(QStringLiteral("Eyebrow"), QStringLiteral("Title"), std::nullopt, lede,
                           QVHorizontalAlignment::trailing);
    showAt(&header, 900);
    const QRect title = header.title()->geometry();
    const QRect eyebrow = header.eyebrow()->geometry();
    const QRect ledeBox = header.lede()->geometry();
    // QRect::right() is the last column inside, hence 899 for a width of 900. The block sits at
    // the trailing edge while its lines still start at the left.
    EXPECT_EQ(ledeBox.right(), 899);
    EXPECT_EQ(title.right(), ledeBox.right());
    EXPECT_EQ(eyebrow.right(), ledeBox.right());
    EXPECT_EQ(header.lede()->lineAlignment(), Qt::AlignLeft);

    QVSectionHeader centred(std::nullopt, QStringLiteral("Title"), std::nullopt, lede,
                            QVHorizontalAlignment::center);
    showAt(&centred, 900);
    EXPECT_EQ(centred.lede()->lineAlignment(), Qt::AlignHCenter);
    const QRect t = centred.title()->geometry();
    // Integer rectangles can put the centre half a column off, for example at 449 for columns 0 to
    // 899, so one pixel of slack is allowed.
    EXPECT_NEAR(t.center().x(), 450, 1);
}

TEST_F(QVComponentTest, StatusPillTintsAndMeasures) {
    const QVPalette p = QVPalette::editorialDark();
    using T = QVStatusPill::Tone;
    EXPECT_EQ(QVStatusPill::tint(T::neutral, p), p.mutedForeground);
    EXPECT_EQ(QVStatusPill::tint(T::success, p), p.success);
    EXPECT_EQ(QVStatusPill::tint(T::danger, p), p.destructive);
    EXPECT_EQ(QVStatusPill::tint(T::warning, p), p.warning);
    EXPECT_EQ(QVStatusPill::tint(T::brand, p), p.brand);

    const QFontMetricsF metrics(QVStatusPill::textFont(QVPalette::base()));
    // The height comes from the line spacing and not from the text, which is why the empty pill
    // below is just as high.
    const int height = static_cast<int>(std::ceil(6 + metrics.lineSpacing()));
    QVStatusPill pill(QStringLiteral("Caution"), T::warning);
    EXPECT_EQ(
        pill.sizeHint(),
        QSize(static_cast<int>(std::ceil(26 + metrics.horizontalAdvance("Caution"))), height));
    // Braces are needed: with parentheses, QVStatusPill empty(QString()) would declare a function.
    // With no text the pill is 21 wide, 5 less than the 26 that surrounds a text.
    QVStatusPill empty{QString()};
    EXPECT_EQ(empty.sizeHint(), QSize(21, height));
    EXPECT_EQ(QVStatusPill::textFont(QVPalette::base()).weight(), QFont::Medium);
    EXPECT_EQ(QVStatusPill::textFont(QVPalette::base()).pixelSize(), 11);
}

TEST_F(QVComponentTest, EmptyPillStillShowsItsDotInATintedCapsule) {
    QWidget window;
    auto* pill = new QVStatusPill(QString(), QVStatusPill::Tone::danger, &window);
    QVPalette palette = QVPalette::base();
    palette.destructive = QColor(200, 0, 0);
    qvTheme(&window, palette);
    const QImage image = render(pill);
    // The dot's middle is the tint; the capsule around it is the faint tint.
    const QColor dot = image.pixelColor(8 + 2, image.height() / 2);
    EXPECT_GT(dot.red(), 150);
    // In a pill 21 wide this samples column 17, well clear of the dot at column 10. An alpha
    // between 0 and 60 means that the capsule is painted, but at less than about 24 % opacity.
    const QColor capsule = image.pixelColor(image.width() - 4, image.height() / 2);
    EXPECT_GT(capsule.alpha(), 0);
    EXPECT_LT(capsule.alpha(), 60);
}

TEST_F(QVComponentTest, ContinuousCornersFallBackWhenTooSmall) {
    const QRectF rect(0, 0, 100, 40);
    const QPainterPath smooth = QVShapes::continuousRoundedRect(rect, 10);
    EXPECT_EQ(smooth.boundingRect(), rect);
    // For a circular corner of radius 10 this point lies 9.5 x 1.414 = 13.4 from the centre at
    // (10, 10), so it is outside.
    EXPECT_FALSE(smooth.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(smooth.contains(QPointF(50, 20)));
    const QPainterPath tight = QVShapes::continuousRoundedRect(rect, 30);
    // A radius of 30 does not fit a height of 40, where two corners share each side. The path must
    // still touch all four sides of the rectangle.
    EXPECT_EQ(tight.boundingRect(), rect);  // circular, radius limited to 20
    EXPECT_TRUE(QVShapes::continuousRoundedRect(QRectF(), 10).isEmpty());
    EXPECT_EQ(QVShapes::continuousRoundedRect(rect, 0).boundingRect(), rect);
}
