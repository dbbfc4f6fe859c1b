// SPDX-License-Identifier: MIT
// Draws the page illustrations: app/resources/PageDoodles.png (nine small
// drawings on a 3 × 3 sheet of 256-pixel cells, in the order overview,
// explore, applications / duplicates, snapshots, monitor / cleanup, thanks,
// agents) and app/resources/Welcome.png (1040 × 760). Calm line drawings in
// the brand's mint with accents of coral, blue, amber and cyan, on a
// transparent ground, drawn to read on black and on near-white pages.
//
//   make_illustrations OUTPUT_FOLDER [--preview FOLDER]
//
// --preview also writes each picture laid on black and on the light canvas
// side by side (PageDoodles-preview.png, Welcome-preview.png) to look at.
// Run it again and commit the two PNGs whenever a drawing changes.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "diskcore/foundation/CommandLineCheck.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/support/RefusedQtThreads.h"

namespace {

constexpr int kCell = 256;
constexpr QSize kWelcome(1040, 760);

// The brand's mint, a line mint a little deeper so strokes hold on a light
// page, and the family's accents.
const QColor kMint = QColor::fromRgbF(0.42f, 0.79f, 0.62f);
const QColor kLine = QColor::fromRgbF(0.29f, 0.68f, 0.51f);
const QColor kCoral = QColor::fromRgbF(0.90f, 0.46f, 0.40f);
const QColor kBlue = QColor::fromRgbF(0.33f, 0.58f, 0.83f);
const QColor kAmber = QColor::fromRgbF(0.87f, 0.67f, 0.28f);
const QColor kCyan = QColor::fromRgbF(0.27f, 0.70f, 0.75f);

QColor alpha(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Every drawing uses one stroke weight per size, with round ends.
class Ink {
public:
    Ink(QPainter& painter, qreal width) : p(painter), m_width(width) {}

    void stroke(const QColor& color, qreal widthFactor = 1) {
        QPen pen(color, m_width * widthFactor, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    void fill(const QColor& color) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    }
    void strokeAndFill(const QColor& line, const QColor& fillColor, qreal widthFactor = 1) {
        stroke(line, widthFactor);
        p.setBrush(fillColor);
    }

    // A four-pointed sparkle centred on `c` with arm length `r`.
    void sparkle(QPointF c, qreal r, const QColor& color) {
        QPainterPath path;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c.x() + r * 0.12, c.y() - r * 0.12, c.x() + r, c.y());
        path.quadTo(c.x() + r * 0.12, c.y() + r * 0.12, c.x(), c.y() + r);
        path.quadTo(c.x() - r * 0.12, c.y() + r * 0.12, c.x() - r, c.y());
        path.quadTo(c.x() - r * 0.12, c.y() - r * 0.12, c.x(), c.y() - r);
        fill(color);
        p.drawPath(path);
    }

    // A soft round ground behind a subject.
    void ground(QPointF c, qreal rx, qreal ry, const QColor& color) {
        fill(alpha(color, 0.10));
        p.drawEllipse(c, rx, ry);
    }

    // Limits the following drawing to outside `cover` (a shape that lies in
    // front), until the matching endBehind(): fills are translucent, so what
    // lies behind must leave out what covers it.
    void behind(const QPainterPath& cover) {
        p.save();
        QPainterPath outside;
        outside.addRect(QRectF(-4096, -4096, 8192, 8192));
        p.setClipPath(outside.subtracted(cover), Qt::IntersectClip);
    }
    void endBehind() { p.restore(); }

    // A dotted line of small round dots.
    void dots(QPointF from, QPointF to, int count, const QColor& color, qreal radius) {
        fill(color);
        for (int i = 0; i < count; ++i) {
            qreal t = count == 1 ? 0 : qreal(i) / (count - 1);
            p.drawEllipse(from + (to - from) * t, radius, radius);
        }
    }

    QPainter& p;

private:
    qreal m_width;
};

// ---- the nine topics, each in a 256 × 256 cell --------------------------

// A dashboard window: a ring of shares beside three bars.
void overview(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 136}, 104, 92, kMint);
    ink.strokeAndFill(kLine, alpha(kMint, 0.08));
    p.drawRoundedRect(QRectF(34, 56, 188, 148), 18, 18);
    ink.stroke(kLine);
    p.drawLine(QPointF(34, 84), QPointF(222, 84));
    ink.dots({50, 70}, {74, 70}, 3, kLine, 4);
    // The ring: four shares.
    const QRectF ring(56, 104, 76, 76);
    const struct {
        int start, span;
        QColor color;
    } shares[] = {{90, -150, kMint}, {-66, -96, kBlue}, {-168, -66, kCoral}, {-240, -24, kAmber}};
    for (const auto& share : shares) {
        QPen pen(share.color, 14, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(ring, share.start * 16, share.span * 16);
    }
    // Bars.
    const struct {
        qreal height;
        QColor color;
    } bars[] = {{58, kMint}, {34, kCyan}, {74, kBlue}};
    for (int i = 0; i < 3; ++i) {
        QRectF bar(150 + i * 22, 184 - bars[i].height, 12, bars[i].height);
        ink.fill(bars[i].color);
        p.drawRoundedRect(bar, 5, 5);
    }
    ink.sparkle({206, 42}, 12, kAmber);
}

// A storage map with a magnifying glass over one tile.
void explore(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({124, 132}, 102, 96, kBlue);
    const struct {
        QRectF rect;
        QColor color;
    } tiles[] = {
        {{40, 52, 92, 86}, kMint},  {{140, 52, 72, 50}, kBlue},   {{140, 110, 72, 28}, kAmber},
        {{40, 146, 56, 52}, kCyan}, {{104, 146, 28, 52}, kCoral},
    };
    for (const auto& tile : tiles) {
        ink.strokeAndFill(kLine, alpha(tile.color, 0.30), 0.8);
        p.drawRoundedRect(tile.rect, 9, 9);
    }
    // The glass.
    const QPointF centre(168, 166);
    ink.strokeAndFill(kLine, alpha(kCyan, 0.16), 1.15);
    p.drawEllipse(centre, 34, 34);
    ink.stroke(kLine, 2.0);
    p.drawLine(centre + QPointF(25, 25), centre + QPointF(52, 52));
    ink.stroke(kMint, 0.6);
    p.drawArc(QRectF(centre.x() - 22, centre.y() - 22, 44, 44), 100 * 16, 70 * 16);
}

// Four application tiles, one lifted out of the grid.
void applications(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 134}, 100, 94, kMint);
    const struct {
        QPointF at;
        QColor color;
        const char* symbol;
    } apps[] = {
        {{48, 58}, kMint, "terminal"},
        {{138, 58}, kBlue, "photo"},
        {{48, 148}, kAmber, "doc.text"},
    };
    for (const auto& app : apps) {
        QRectF box(app.at, QSizeF(70, 70));
        ink.strokeAndFill(kLine, alpha(app.color, 0.22));
        p.drawRoundedRect(box, 18, 18);
        quovary::QVIcons::paint(&p, box.adjusted(18, 18, -18, -18), QString::fromLatin1(app.symbol),
                                app.color);
    }
    // The lifted one, tilted, over the dashed place where it sat.
    QTransform lifted;
    lifted.translate(182, 170);
    lifted.rotate(-12);
    QPainterPath liftedTile;
    liftedTile.addRoundedRect(QRectF(-36, -48, 70, 70), 18, 18);
    ink.behind(lifted.map(liftedTile));
    p.setPen(QPen(alpha(kLine, 0.6), 3, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(138, 148, 70, 70), 18, 18);
    ink.endBehind();
    p.save();
    p.setTransform(lifted, true);
    ink.strokeAndFill(kLine, alpha(kCoral, 0.30));
    p.drawRoundedRect(QRectF(-36, -48, 70, 70), 18, 18);
    ink.fill(kCoral);
    QPainterPath heart;
    heart.moveTo(-1, 0);
    heart.cubicTo(-24, -14, -12, -34, -1, -22);
    heart.cubicTo(10, -34, 22, -14, -1, 0);
    p.drawPath(heart);
    p.restore();
    ink.sparkle({222, 128}, 11, kAmber);
}

// Two equal documents, one lying over the other, with an equals sign.
void duplicates(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 134}, 100, 94, kCoral);
    auto outline = [](QPointF at) {
        QPainterPath sheet;
        sheet.moveTo(at + QPointF(0, 12));
        sheet.quadTo(at, at + QPointF(12, 0));
        sheet.lineTo(at + QPointF(62, 0));
        sheet.lineTo(at + QPointF(92, 30));
        sheet.lineTo(at + QPointF(92, 116));
        sheet.quadTo(at + QPointF(92, 128), at + QPointF(80, 128));
        sheet.lineTo(at + QPointF(12, 128));
        sheet.quadTo(at + QPointF(0, 128), at + QPointF(0, 116));
        sheet.closeSubpath();
        return sheet;
    };
    auto page = [&](QPointF at, const QColor& tint) {
        const QPainterPath sheet = outline(at);
        ink.strokeAndFill(kLine, tint);
        p.drawPath(sheet);
        ink.stroke(kLine);
        QPainterPath fold;
        fold.moveTo(at + QPointF(62, 0));
        fold.lineTo(at + QPointF(62, 30));
        fold.lineTo(at + QPointF(92, 30));
        p.drawPath(fold);
        ink.stroke(alpha(kLine, 0.8), 0.7);
        for (int i = 0; i < 3; ++i) {
            p.drawLine(at + QPointF(18, 56 + i * 18), at + QPointF(i == 2 ? 52 : 74, 56 + i * 18));
        }
    };
    ink.behind(outline({118, 82}));
    page({42, 48}, alpha(kMint, 0.14));
    ink.endBehind();
    page({118, 82}, alpha(kCoral, 0.18));
    // An equals sign in a badge below the first page.
    ink.strokeAndFill(kCoral, alpha(kCoral, 0.16), 0.7);
    p.drawEllipse(QPointF(72, 206), 22, 22);
    ink.fill(kCoral);
    p.drawRoundedRect(QRectF(60, 197, 24, 6), 3, 3);
    p.drawRoundedRect(QRectF(60, 209, 24, 6), 3, 3);
    ink.sparkle({216, 56}, 11, kBlue);
}

// A clock turning back over a stack of saved scans.
void snapshots(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 132}, 100, 96, kBlue);
    const QPointF c(168, 92);
    QPainterPath clockFace;
    clockFace.addEllipse(c, 44, 44);
    auto cardAt = [](int i) {
        QPainterPath card;
        card.addRoundedRect(QRectF(56 + i * 14, 150 - i * 16, 120, 62), 12, 12);
        return card;
    };
    for (int i = 2; i >= 0; --i) {
        QPainterPath cover = clockFace;
        for (int front = 0; front < i; ++front) {
            cover = cover.united(cardAt(front));
        }
        const QColor tints[] = {kMint, kCyan, kBlue};
        ink.behind(cover);
        ink.strokeAndFill(alpha(kLine, 1.0 - i * 0.25), alpha(tints[i], 0.14 + 0.06 * (2 - i)),
                          0.9);
        p.drawPath(cardAt(i));
        ink.endBehind();
    }
    ink.stroke(kLine, 0.7);
    p.drawLine(QPointF(72, 176), QPointF(120, 176));
    p.drawLine(QPointF(72, 192), QPointF(102, 192));
    // The clock.
    ink.strokeAndFill(kLine, alpha(kBlue, 0.18));
    p.drawPath(clockFace);
    ink.stroke(kLine);
    p.drawLine(c, c + QPointF(0, -26));
    p.drawLine(c, c + QPointF(18, 10));
    // The arrow turning back round the clock.
    ink.stroke(kCoral, 0.9);
    const QRectF around(c.x() - 60, c.y() - 60, 120, 120);
    p.drawArc(around, 200 * 16, -120 * 16);
    QPointF tip =
        c + QPointF(60 * qCos(qDegreesToRadians(200.0)), -60 * qSin(qDegreesToRadians(200.0)));
    QPainterPath head;
    head.moveTo(tip + QPointF(-12, -4));
    head.lineTo(tip);
    head.lineTo(tip + QPointF(4, -13));
    p.drawPath(head);
    ink.fill(kCoral);
    p.drawEllipse(c, 6, 6);
}

// A screen with a pulse line and a small meter.
void monitor(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 130}, 104, 92, kCoral);
    const QRectF screen(36, 50, 184, 124);
    ink.strokeAndFill(kLine, alpha(kMint, 0.08));
    p.drawRoundedRect(screen, 16, 16);
    ink.stroke(kLine);
    p.drawLine(QPointF(128, 174), QPointF(128, 200));
    p.drawLine(QPointF(96, 204), QPointF(160, 204));
    // Grid lines.
    ink.stroke(alpha(kLine, 0.35), 0.4);
    for (int i = 1; i < 3; ++i) {
        p.drawLine(QPointF(52, 50 + i * 41), QPointF(204, 50 + i * 41));
    }
    // The pulse.
    QPainterPath pulse;
    pulse.moveTo(52, 126);
    pulse.lineTo(84, 126);
    pulse.lineTo(98, 96);
    pulse.lineTo(114, 150);
    pulse.lineTo(130, 78);
    pulse.lineTo(146, 132);
    pulse.lineTo(158, 112);
    pulse.lineTo(204, 112);
    ink.stroke(kCoral, 1.1);
    p.drawPath(pulse);
    ink.fill(kCoral);
    p.drawEllipse(QPointF(204, 112), 7, 7);
    // Memory bars along the bottom edge.
    const QColor barTints[] = {kMint, kBlue, kAmber, kCyan};
    for (int i = 0; i < 4; ++i) {
        ink.fill(alpha(barTints[i], 0.9));
        p.drawRoundedRect(QRectF(54 + i * 20, 154, 14, 8), 3, 3);
    }
}

// A bin with its lid lifted and a few sparkles: space made.
void cleanup(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 136}, 98, 94, kMint);
    QPainterPath bin;
    bin.moveTo(74, 96);
    bin.lineTo(88, 206);
    bin.quadTo(90, 216, 100, 216);
    bin.lineTo(156, 216);
    bin.quadTo(166, 216, 168, 206);
    bin.lineTo(182, 96);
    ink.strokeAndFill(kLine, alpha(kMint, 0.16));
    p.drawPath(bin);
    ink.stroke(kLine, 0.8);
    for (int x : {108, 128, 148}) {
        p.drawLine(QPointF(x, 116), QPointF(x + (x - 128) * 0.12, 196));
    }
    // The lid, lifted and tilted.
    p.save();
    p.translate(128, 78);
    p.rotate(-14);
    ink.stroke(kLine);
    p.drawLine(QPointF(-64, 0), QPointF(64, 0));
    QPainterPath handle;
    handle.moveTo(-16, 0);
    handle.lineTo(-16, -12);
    handle.quadTo(-16, -16, -12, -16);
    handle.lineTo(12, -16);
    handle.quadTo(16, -16, 16, -12);
    handle.lineTo(16, 0);
    p.drawPath(handle);
    p.restore();
    ink.sparkle({206, 60}, 16, kAmber);
    ink.sparkle({224, 104}, 9, kCyan);
    ink.sparkle({44, 66}, 10, kCoral);
    // A leaf drifting away.
    p.save();
    p.translate(206, 176);
    p.rotate(-30);
    QPainterPath leaf;
    leaf.moveTo(0, -18);
    leaf.quadTo(14, 0, 0, 18);
    leaf.quadTo(-14, 0, 0, -18);
    ink.strokeAndFill(kLine, alpha(kMint, 0.45), 0.6);
    p.drawPath(leaf);
    p.drawLine(QPointF(0, -12), QPointF(0, 24));
    p.restore();
}

// A heart with small sparkles around it.
void thanks(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 134}, 98, 92, kCoral);
    QPainterPath heart;
    heart.moveTo(128, 208);
    heart.cubicTo(40, 156, 40, 78, 88, 66);
    heart.cubicTo(108, 61, 122, 72, 128, 90);
    heart.cubicTo(134, 72, 148, 61, 168, 66);
    heart.cubicTo(216, 78, 216, 156, 128, 208);
    ink.strokeAndFill(kCoral, alpha(kCoral, 0.20), 1.1);
    p.drawPath(heart);
    // A highlight inside.
    ink.stroke(alpha(kMint, 0.9), 0.8);
    p.drawArc(QRectF(70, 82, 44, 44), 100 * 16, 70 * 16);
    ink.sparkle({208, 56}, 14, kAmber);
    ink.sparkle({44, 176}, 10, kMint);
    ink.sparkle({222, 178}, 8, kBlue);
    ink.dots({40, 100}, {40, 124}, 2, kCyan, 4);
}

// A friendly assistant in a speech bubble.
void agents(Ink& ink) {
    QPainter& p = ink.p;
    ink.ground({128, 134}, 100, 94, kCyan);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(40, 62, 176, 120), 32, 32);
    QPainterPath tail;
    tail.moveTo(78, 176);
    tail.lineTo(66, 214);
    tail.lineTo(112, 180);
    bubble = bubble.united(tail);
    ink.strokeAndFill(kLine, alpha(kCyan, 0.12));
    p.drawPath(bubble);
    // The face.
    const QRectF face(82, 88, 92, 66);
    ink.strokeAndFill(kLine, alpha(kMint, 0.18), 0.9);
    p.drawRoundedRect(face, 20, 20);
    ink.fill(kCyan);
    p.drawEllipse(QPointF(110, 118), 8, 8);
    p.drawEllipse(QPointF(146, 118), 8, 8);
    ink.stroke(kLine, 0.7);
    p.drawArc(QRectF(116, 124, 24, 14), 200 * 16, 140 * 16);
    // The antenna.
    ink.stroke(kLine, 0.8);
    p.drawLine(QPointF(128, 88), QPointF(128, 72));
    ink.fill(kCoral);
    p.drawEllipse(QPointF(128, 68), 7, 7);
    ink.sparkle({210, 48}, 14, kAmber);
    ink.sparkle({228, 84}, 8, kBlue);
}

QImage drawSheet() {
    QImage sheet(kCell * 3, kCell * 3, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    using Draw = void (*)(Ink&);
    const Draw topics[] = {overview, explore, applications, duplicates, snapshots,
                           monitor,  cleanup, thanks,       agents};
    for (int i = 0; i < 9; ++i) {
        painter.save();
        painter.translate((i % 3) * kCell, (i / 3) * kCell);
        painter.setClipRect(QRect(0, 0, kCell, kCell));
        Ink ink(painter, 7);
        topics[i](ink);
        painter.restore();
    }
    painter.end();
    return sheet;
}

// ---- the welcome picture -------------------------------------------------

QImage drawWelcome() {
    QImage image(kWelcome, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Ink ink(p, 10);

    // The ground, left out under the drive so its translucent body reads as
    // one colour.
    const QRectF drive(60, 566, 220, 112);
    QPainterPath driveBody;
    driveBody.addRoundedRect(drive, 28, 28);
    ink.behind(driveBody);
    ink.ground({520, 400}, 430, 310, kMint);
    ink.endBehind();

    // The window with its storage map.
    const QRectF window(250, 120, 560, 420);
    ink.strokeAndFill(kLine, alpha(kMint, 0.07));
    p.drawRoundedRect(window, 36, 36);
    ink.stroke(kLine);
    p.drawLine(QPointF(250, 176), QPointF(810, 176));
    ink.dots({290, 148}, {346, 148}, 3, kLine, 8);
    const struct {
        QRectF rect;
        QColor color;
    } tiles[] = {
        {{286, 204, 250, 200}, kMint}, {{552, 204, 222, 116}, kBlue}, {{552, 336, 104, 68}, kAmber},
        {{672, 336, 102, 68}, kCyan},  {{286, 420, 150, 90}, kCoral}, {{452, 420, 84, 90}, kBlue},
        {{552, 420, 222, 90}, kMint},
    };
    for (const auto& tile : tiles) {
        ink.strokeAndFill(kLine, alpha(tile.color, 0.26), 0.7);
        p.drawRoundedRect(tile.rect, 16, 16);
    }
    // A folder icon and a few rows inside the big tile.
    quovary::QVIcons::paint(&p, QRectF(312, 228, 64, 64), QStringLiteral("folder"), kLine);
    ink.stroke(alpha(kLine, 0.8), 0.7);
    p.drawLine(QPointF(312, 330), QPointF(490, 330));
    p.drawLine(QPointF(312, 360), QPointF(440, 360));

    // The magnifying glass over the map's corner.
    const QPointF glass(760, 470);
    ink.strokeAndFill(kLine, alpha(kCyan, 0.16), 1.2);
    p.drawEllipse(glass, 78, 78);
    ink.stroke(kLine, 2.4);
    p.drawLine(glass + QPointF(58, 58), glass + QPointF(118, 118));
    ink.stroke(kMint, 0.7);
    p.drawArc(QRectF(glass.x() - 52, glass.y() - 52, 104, 104), 100 * 16, 70 * 16);

    // A drive at the lower left, linked to the window by a dotted path.
    ink.strokeAndFill(kLine, alpha(kBlue, 0.16));
    p.drawPath(driveBody);
    ink.stroke(kLine);
    p.drawLine(QPointF(60, 630), QPointF(280, 630));
    ink.fill(kMint);
    p.drawEllipse(QPointF(246, 654), 9, 9);
    ink.fill(kAmber);
    p.drawEllipse(QPointF(218, 654), 9, 9);
    ink.dots({170, 540}, {222, 400}, 6, alpha(kLine, 0.8), 5);

    // Sparkles and a leaf.
    ink.sparkle({860, 130}, 34, kAmber);
    ink.sparkle({912, 210}, 18, kCoral);
    ink.sparkle({180, 190}, 24, kCyan);
    ink.sparkle({140, 300}, 12, kMint);
    p.save();
    p.translate(920, 620);
    p.rotate(-30);
    QPainterPath leaf;
    leaf.moveTo(0, -44);
    leaf.quadTo(34, 0, 0, 44);
    leaf.quadTo(-34, 0, 0, -44);
    ink.strokeAndFill(kLine, alpha(kMint, 0.40), 0.7);
    p.drawPath(leaf);
    p.drawLine(QPointF(0, -30), QPointF(0, 60));
    p.restore();
    p.end();
    return image;
}

// `image` laid on black and on the light canvas, side by side.
QImage preview(const QImage& image) {
    QImage out(image.width() * 2, image.height(), QImage::Format_RGB32);
    QPainter p(&out);
    p.fillRect(QRect(0, 0, image.width(), image.height()), Qt::black);
    p.fillRect(QRect(image.width(), 0, image.width(), image.height()),
               QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    p.drawImage(0, 0, image);
    p.drawImage(image.width(), 0, image);
    p.end();
    return out;
}

bool save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make_illustrations: could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: make_illustrations OUTPUT_FOLDER [--preview FOLDER]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage, "--preview=")) {
        return *exit;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");  // draws without a display
    }
    QGuiApplication app(argc, argv);
    if (quovary::startPaintingThreads(2) == 0) {
        std::fprintf(stderr, "%s: %s\n", "make_illustrations", quovary::kPaintingThreadsRefused);
        std::fflush(stderr);
        ::_exit(1);
    }
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--preview") == 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    values.existing("OUTPUT_FOLDER", argv[1], diskcore::cli::PathKind::folder);
    if (argc == 4) {
        values.existing("--preview", argv[3], diskcore::cli::PathKind::folder);
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QImage sheet = drawSheet();
    const QImage welcome = drawWelcome();
    if (!save(sheet, folder + QStringLiteral("/PageDoodles.png")) ||
        !save(welcome, folder + QStringLiteral("/Welcome.png"))) {
        return 1;
    }
    if (argc == 4) {
        const QString previews = QString::fromLocal8Bit(argv[3]);
        if (!save(preview(sheet), previews + QStringLiteral("/PageDoodles-preview.png")) ||
            !save(preview(welcome), previews + QStringLiteral("/Welcome-preview.png"))) {
            return 1;
        }
    }
    return 0;
}
