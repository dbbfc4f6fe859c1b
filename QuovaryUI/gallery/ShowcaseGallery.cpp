// SPDX-License-Identifier: MIT
#include "ShowcaseGallery.h"

#include "SectionParts.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "quovaryui/components/QVButton.h"
#include "quovaryui/showcase/QVCaption.h"
#include "quovaryui/showcase/QVCover.h"
#include "quovaryui/showcase/QVDevice.h"
#include "quovaryui/showcase/QVHero.h"
#include "quovaryui/showcase/QVShowcase.h"
#include "quovaryui/showcase/QVStatementRows.h"

namespace quovary::gallery {
namespace {

// A made-up screenshot: a small dashboard with bars, drawn at 2× of a
// 300 × 650 screen.
QImage screenImage() {
    // 600 to 1300 is the same ratio as the 300.0 / 650 given to most of the devices below; the
    // square device is the one whose shape differs from the image's.
    QImage image(600, 1300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 248, 244));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, 600, 220), QColor(36, 52, 92));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRoundedRect(QRectF(48, 120, 300, 36), 18, 18);
    const QColor bars[] = {QColor(64, 110, 230), QColor(236, 140, 84), QColor(88, 180, 120),
                           QColor(200, 90, 160), QColor(120, 120, 140)};
    // Each card is 160 tall and the step is 190, which leaves gaps of 30. The last one starts at
    // 280 + 4 * 190 = 1040 and ends at 1200, inside the 1300 of the image. The bound must match
    // the number of colours in `bars`.
    for (int i = 0; i < 5; ++i) {
        painter.setBrush(QColor(255, 255, 255));
        painter.drawRoundedRect(QRectF(40, 280 + i * 190, 520, 160), 28, 28);
        painter.setBrush(bars[i]);
        // The bars shrink down the page: 120 + 70 * 4 = 400 wide in the first card, 120 in the
        // last. The longest ends at 472, short of the card's right edge at 560.
        painter.drawRoundedRect(QRectF(72, 330 + i * 190, 120 + 70 * (4 - i), 28), 14, 14);
        painter.setBrush(QColor(220, 216, 210));
        painter.drawRoundedRect(QRectF(72, 380 + i * 190, 300, 18), 9, 9);
    }
    return image;
}

// A made-up photograph: dusk over hills.
QImage photoImage() {
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor(58, 74, 120));
    sky.setColorAt(0.55, QColor(236, 150, 110));
    sky.setColorAt(1, QColor(250, 210, 160));
    // The opaque sky covers the whole image, so no fill() is needed first to clear the undefined
    // pixels.
    painter.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(1100, 520), 220);
    sun.setColorAt(0, QColor(255, 236, 190));
    // The outer stop is the same colour at alpha 0, so the glow fades into the sky. Past the
    // radius of 220 the gradient keeps that transparent stop, and filling the whole image leaves
    // the rest of the sky as it was.
    sun.setColorAt(1, QColor(255, 236, 190, 0));
    painter.fillRect(image.rect(), sun);
    painter.setPen(Qt::NoPen);
    const QColor hills[] = {QColor(96, 70, 80), QColor(60, 44, 52), QColor(34, 26, 30)};
    // Painted from back to front: each ridge starts 90 lower at the left edge (560, 650, 740) and
    // is darker than the one before, which it partly covers. Reversing the order would hide the
    // nearer hills behind the farthest one.
    for (int i = 0; i < 3; ++i) {
        QPainterPath path(QPointF(0, 900));
        path.lineTo(0, 560 + i * 90);
        path.cubicTo(400, 460 + i * 110, 900, 700 + i * 40, 1600, 520 + i * 100);
        // The path began at the bottom left corner, and filling closes it along the bottom edge,
        // so only the curve shows as an outline.
        path.lineTo(1600, 900);
        painter.setBrush(hills[i]);
        painter.drawPath(path);
    }
    return image;
}

QList<QVStatementRow> statements() {
    // The rows differ in what they leave out: the third has no label after its text, and its title
    // is too long for one line. The wide and the compact list both use this data, so a change here
    // shows in both.
    return {
        {QStringLiteral("Stays on this computer"),
         QStringLiteral("Scans, history and plans are kept in your home folder and never "
                        "leave it; nothing is uploaded to learn what you keep."),
         QStringLiteral("Always"), true},
        {QStringLiteral("Moves to the Trash"),
         QStringLiteral("Nothing is deleted outright: every removal can be taken back from "
                        "the Trash until you empty it."),
         QStringLiteral("Default"), false},
        {QStringLiteral("A statement whose title is longer than its column"),
         QStringLiteral("Long titles wrap inside their 200-point column."), std::nullopt, true}};
}

QWidget* rowsSection() {
    auto* box = new QWidget;
    auto* across = new QHBoxLayout(box);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(40);
    auto* compact = new QVStatementRows(statements());
    compact->setFixedWidth(420);
    // The stretch of 1 gives the wide list all the width that the fixed 420 of the compact one
    // leaves. Top alignment keeps the two headings level though the lists differ in height.
    across->addWidget(
        titled(QStringLiteral("Statement rows, wide"), new QVStatementRows(statements())), 1,
        Qt::AlignTop);
    across->addWidget(titled(QStringLiteral("Compact, 420 wide"), compact), 0, Qt::AlignTop);
    return box;
}

QWidget* devicesSection() {
    auto* box = new QWidget;
    auto* across = new QHBoxLayout(box);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(24);
    // Stacks a device, its caption and an optional note in a cell of fixed width. At 300 each, the
    // three cells start at the same distance from one another whatever the width of the device
    // inside.
    auto column = [](QWidget* device, QWidget* caption, QWidget* note) {
        auto* cell = new QWidget;
        auto* layout = new QVBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(device, 0, Qt::AlignHCenter);
        layout->addWidget(caption);
        // A null note means none; it must not reach addWidget(), which expects a widget.
        if (note != nullptr) {
            layout->addWidget(note);
        }
        // Pushes the contents to the top, so that the devices line up when one cell has less text
        // than its neighbours.
        layout->addStretch(1);
        cell->setFixedWidth(300);
        return cell;
    };
    // The ratio is width over height. It is written 300.0 because 300 / 650 in integers would be
    // 0, a ratio at which, as the note of the square device says, nothing is drawn.
    across->addWidget(column(new QVDevice(screenImage(), 180, 300.0 / 650, QColor(40, 20, 10)),
                             new QVCaption(QStringLiteral("With a screenshot."),
                                           QStringLiteral("Scaled to fill the screen, cropped, "
                                                          "never letterboxed.")),
                             new QVNote(QStringLiteral("Aspect ratio 300 ÷ 650, 180 wide."))));
    // A null QImage stands for the missing screenshot; the frame's size and ratio stay those of
    // the first device, so the two can be compared.
    across->addWidget(
        column(new QVDevice(QImage(), 180, 300.0 / 650, QColor(40, 20, 10)),
               new QVCaption(std::nullopt, QStringLiteral("Without a screenshot the screen stays "
                                                          "dark.")),
               nullptr));
    across->addWidget(column(
        new QVDevice(screenImage(), 120, 1.0, QColor(0, 0, 0)),
        new QVCaption(QStringLiteral("Square."), QStringLiteral("120 wide: the border keeps its "
                                                                "0.5-point minimum.")),
        new QVNote(QStringLiteral("A ratio of 0, a negative one or NaN "
                                  "draws nothing at all."))));
    across->addStretch(1);
    return titled(QStringLiteral("Device frames, captions and notes"), box);
}

QVGalleryTitle title(const QString& eyebrow, const QString& main, std::optional<QString> accent,
                     const QString& lede) {
    // The order follows the fields of QVGalleryTitle. The closing 44 is the size sectionIntro()
    // uses too, so these titles match the page's opening header.
    return {eyebrow, main, accent, lede, 44};
}

}  // namespace

QWidget* buildShowcaseGalleryPage(const QString& presetName) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // No side margins here: the heroes, the stage and the covers run to the page's edges. The
    // header, rows and devices get their 48 points from `padded` instead.
    layout->setContentsMargins(0, 44, 0, 56);
    layout->setSpacing(44);
    QWidget* header = sectionIntro(
        presetName, QStringLiteral("The Gallery"), QStringLiteral("Views"),
        QStringLiteral("Statement rows, device frames, captions, the hero, the showcase stage "
                       "and the cover, with and without images, drawn from the %1 preset."));
    auto* top = new QWidget;
    auto* padded = new QVBoxLayout(top);
    padded->setContentsMargins(48, 0, 48, 0);
    padded->setSpacing(44);
    padded->addWidget(header);
    padded->addWidget(rowsSection());
    padded->addWidget(devicesSection());
    layout->addWidget(top);

    // A floating-point division again, shared by the heroes and the stage so that their devices
    // have one shape.
    const double ratio = 300.0 / 650;
    // The full case: accent, note, device image with its description, backdrop and two actions.
    // The hero after it leaves all of these out, so between them they show both ends of the range.
    layout->addWidget(new QVHero(
        title(QStringLiteral("Disk space, explained"), QStringLiteral("See Where It Went"),
              QStringLiteral("At a Glance"),
              QStringLiteral("A hero with actions, a note and a backdrop photograph behind the "
                             "lower half of the device.")),
        QStringLiteral("Free on Linux. Nothing leaves this computer."),
        {screenImage(), QStringLiteral("The overview page"), ratio, 260}, photoImage(),
        {QVButton::qvBrand(QStringLiteral("Download")),
         QVButton::qvOutline(QStringLiteral("Read the guide"))}));
    layout->addWidget(new QVHero(
        title(QStringLiteral("Without images"), QStringLiteral("No Backdrop"), std::nullopt,
              QStringLiteral("No actions and no note: the brand gradient stands in for the "
                             "backdrop.")),
        std::nullopt, {QImage(), std::nullopt, ratio, 220}, std::nullopt));
    layout->addWidget(new QVShowcase(
        title(QStringLiteral("On the stage"), QStringLiteral("A Warm Dark Stage"),
              QStringLiteral("For the Product"),
              QStringLiteral("The showcase derives its palette from the page's toneInk.")),
        {screenImage(), std::nullopt, ratio, 260}, QStringLiteral("Reviewed first."),
        QStringLiteral("Every removal is staged and checked against the disk again."),
        QStringLiteral("Screens are illustrative."), 560));
    layout->addWidget(new QVCover(
        title(QStringLiteral("Field notes"), QStringLiteral("A Cover"),
              QStringLiteral("Photograph"),
              QStringLiteral("White type over a photograph, darkened toward the text.")),
        photoImage(), QStringLiteral("Photo: drawn by the gallery"), 440));
    // Neither photograph nor credit is given, and the title has no accent.
    layout->addWidget(new QVCover(
        title(QStringLiteral("No photograph"), QStringLiteral("Gradient Cover"), std::nullopt,
              QStringLiteral("Without an image the brand gradient shows under the shades.")),
        std::nullopt, std::nullopt, 360));
    // Absorbs the height left over in a tall window, so that the sections above keep their own.
    layout->addStretch(1);
    return page;
}

}  // namespace quovary::gallery
