// SPDX-License-Identifier: MIT
// The storage map's picture of every tile and remainder box, painted from a
// plan that holds everything the model decides about each tile (colour,
// marks, label texts). The plan is read from the model on the interface
// thread; painting it reads nothing else, so it may run on a worker.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <optional>
#include <vector>

#include "diskcore/foundation/PopulatedMemory.h"
#include "diskcore/map/DiskMapLayout.h"

class QPainter;

namespace zizarer {

class MapPicture {
public:
    // The width of the black outline of every tile outside the treemap.
    static constexpr double kSectorOutline = 3;

    // One tile as the model sees it when the plan is made.
    struct TileLook {
        diskcore::MapShape shape;
        diskcore::MapRect labelRect;
        // The darkened fill of the tile's base colour.
        QColor fill;
        bool selected = false;
        bool staged = false;
        // Under a review candidate: hatched when neither staged nor covered.
        bool review = false;
        // Matches the search (or there is none): full colour and white text.
        bool matching = true;
        // A file nested in its folder's treemap tile.
        bool nested = false;
        // The next tile is deeper: a folder whose children sit below its
        // header.
        bool hasNested = false;
        // The tile's name when its label area can carry one, else empty.
        QString name;
        // The treemap's second line (size and share), when the tile shows
        // its two-line label.
        QString detail;
    };
    // A box that stands for the items too small to draw.
    struct RemainderLook {
        diskcore::MapRect rect;
        bool nested = false;
        QString title;
        QString detail;
        QColor detailColor;
    };
    struct Plan {
        bool treemap = false;
        // Ring sectors never overlap: their black outlines are drawn in one
        // pass after the fills, as shared radial lines and merged arcs.
        bool batchOutlines = false;
        std::vector<TileLook> tiles;
        std::vector<RemainderLook> remainders;
    };
    // A picture and the memory under it (the image does not own it).
    struct Image {
        diskcore::PopulatedArray<uchar> memory;
        QImage image;
    };

    // The outline of a shape (a branch: its stroked curve), winding rule.
    static QPainterPath pathFor(const diskcore::MapShape& shape);
    // The application font at `pixelSize` and `weight`.
    static QFont pixelFont(int pixelSize, QFont::Weight weight);
    // The area inside a treemap tile's label where its two-line label goes,
    // or none when the tile shows the plain one-line label.
    static std::optional<QRectF> twoLineArea(const diskcore::MapRect& label, bool nested, bool treemap);
    // True when a ring sector is no wider than its outline at the outer edge.
    static bool isSliver(const diskcore::MapShape& shape);

    // Paints the plan's tiles, then its remainders. Any thread; `painter`
    // has antialiasing on.
    static void paint(QPainter& painter, const Plan& plan);
    // A transparent premultiplied image of `pixels` at `ratio` in populated
    // memory. Any thread.
    static Image blank(QSize pixels, qreal ratio);
    // `plan` painted into a blank image of `pixels` at `ratio`, in
    // `reuse`'s memory when it has that size. Any thread.
    static Image render(const Plan& plan, QSize pixels, qreal ratio, Image reuse = {});
};

}  // namespace zizarer
