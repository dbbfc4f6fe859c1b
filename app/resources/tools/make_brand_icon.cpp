// SPDX-License-Identifier: MIT
// Draws the brand image, app/resources/Zizarer.png: a rounded square in the
// kit's brand blue holding a white storage map (a treemap of five tiles).
//
//   make_brand_icon OUTPUT.png [SIZE]      (SIZE defaults to 512)
//
// Run it again and commit the PNG whenever the drawing changes.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

#include "diskcore/foundation/CommandLineCheck.h"

namespace {

// The kit's brand blue (sRGB 0.196, 0.399, 0.894), with a lighter top and a
// deeper bottom for the background's gradient.
const QColor kBrand = QColor::fromRgbF(0.196f, 0.399f, 0.894f);
const QColor kBrandLight = QColor::fromRgbF(0.290f, 0.494f, 0.957f);
const QColor kBrandDeep = QColor::fromRgbF(0.145f, 0.318f, 0.792f);

// One tile of the map, in units of a 512-pixel canvas.
struct Tile {
    qreal x, y, width, height;
    qreal opacity;
};

// The map: the largest area at the top left, a tall one at the right, and
// smaller ones below them, separated by even gaps of 20 units.
constexpr Tile kTiles[] = {
    {120, 120, 160, 176, 1.00},
    {300, 120, 92, 196, 0.90},
    {120, 316, 100, 76, 0.82},
    {240, 316, 40, 76, 0.70},
    {300, 336, 92, 56, 0.70},
};

QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 512.0, size / 512.0);

    // The body: a rounded square with a soft vertical gradient and a faint
    // inner edge.
    const QRectF body(24, 24, 464, 464);
    QPainterPath outline;
    outline.addRoundedRect(body, 104, 104);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, kBrandLight);
    fill.setColorAt(0.55, kBrand);
    fill.setColorAt(1, kBrandDeep);
    painter.fillPath(outline, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 2));
    painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), 103, 103);

    // The map.
    painter.setPen(Qt::NoPen);
    for (const Tile& tile : kTiles) {
        QColor white(255, 255, 255);
        white.setAlphaF(static_cast<float>(tile.opacity));
        painter.setBrush(white);
        painter.drawRoundedRect(QRectF(tile.x, tile.y, tile.width, tile.height), 16, 16);
    }
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: make_brand_icon OUTPUT.png [SIZE]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage, "")) {
        return *exit;
    }
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    values.destination("OUTPUT.png", argv[1]);
    const int size = argc == 3 ? static_cast<int>(values.whole("SIZE", argv[2], 16, 4096)) : 512;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (!draw(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make_brand_icon: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
