// SPDX-License-Identifier: MIT
// The blurred images of drop shadows, made once per process for each shape,
// blur, colour and device pixel ratio, and shared by every effect that
// draws the same shadow (a page built again, or two cards of one size).
// A rectangle's shadow, with square or continuous rounded corners, is drawn
// from the image of a small rectangle of the same corners, so cards of any
// size share one image.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <list>
#include <optional>

#include "quovaryui/motion/QVLayerEffect.h"

class QPainter;

namespace quovary {

// One shadow's image: the shape's coverage blurred and tinted with the
// shadow's colour at full opacity (its own opacity is applied when drawn),
// at `ratio` device pixels per point; `origin` is the image's top left in
// the shape's coordinates (before the shadow's offset).
struct QVShadowImage {
    QImage image;
    QPointF origin;
};

// One shadow ready to draw: an image whose `columnRun` equal columns from
// `column` on (device pixels; -1: none) stand for themselves and
// `extraColumns` more, and likewise `rowRun` rows from `row` on. Drawn so,
// it gives the pixels of the whole shape's image drawn at the same place.
struct QVShadowPicture {
    QVShadowImage made;
    int column = -1;
    int columnRun = 0;
    int extraColumns = 0;
    int row = -1;
    int rowRun = 0;
    int extraRows = 0;

    bool isSliced() const { return extraColumns > 0 || extraRows > 0; }

    // Draws the shadow with its image's top left at the shape's point
    // `made.origin + offset`, in `painter`'s opacity. A sliced picture
    // gives the whole image's pixels only where `fits` says so.
    void draw(QPainter* painter, QPointF offset) const;

    // Whether `painter` draws this picture, moved by `offset`, with the
    // whole image's pixels: always for a picture that is not sliced; for a
    // sliced one where the painter maps points to device pixels by the
    // image's ratio and a translation that puts the image's top left on a
    // whole pixel, and does not smooth scaled images.
    bool fits(const QPainter& painter, QPointF offset) const;
};

// A rectangle with square (radius 0) or continuous rounded corners
// (QVShapes::continuousRoundedRect).
struct QVRoundedRect {
    QRectF rect;
    double radius = 0;
};

// The rectangle `shape` outlines when it is one (QVShapes builds it the same
// to within a millionth of a point), else nothing.
std::optional<QVRoundedRect> qvRoundedRectOf(const QPainterPath& shape);

class QVShadowImages {
public:
    // The process's cache. GUI thread only, like every caller of it.
    static QVShadowImages& shared();

    // The image of `shadow` at `ratio`: the kept one when a shadow with the
    // exactly same shape, blur, colour (red, green, blue) and ratio was made
    // before and is still kept, else a new one, kept. A shadow without
    // area gives an empty image.
    QVShadowImage image(const QVShadow& shadow, qreal ratio);

    // The picture to draw `shadow` at `ratio` with: for a rectangle (see
    // qvRoundedRectOf) longer than its corners and blur need, a sliced
    // picture of a shorter rectangle's kept image, shared by every length
    // that keeps the edges' position within a device pixel; else the
    // whole shape's image, as image() gives it.
    QVShadowPicture picture(const QVShadow& shadow, qreal ratio);

    // A new image, never kept (the cache's misses, and tests).
    static QVShadowImage render(const QVShadow& shadow, qreal ratio);

    // How many images are kept, and their bytes; the least recently used go
    // first once more than `maximumBytes` are kept.
    size_t size() const { return m_entries.size(); }
    qsizetype bytes() const { return m_bytes; }
    void setMaximumBytes(qsizetype bytes);
    void clear();

private:
    struct Entry {
        QPainterPath shape;
        double blur = 0;
        QRgb rgb = 0;
        qreal ratio = 0;
        QVShadowImage made;
    };
    void trim();

    std::list<Entry> m_entries;  // most recently used first
    qsizetype m_bytes = 0;
    // A card's shadow keeps a short card's image (0.4 MB at ratio 1, 1.7 MB
    // at 2) however many sizes draw it; the budget is for the whole images
    // still made: other shapes, small cards, and painters the slices do not
    // fit (fractional ratios put many cards between device pixels, and a
    // large card's whole image there is up to 12 MB).
    qsizetype m_maximumBytes = 48 * 1024 * 1024;
};

// How far a shadow of `blur` reaches beyond its shape, in points.
double qvShadowMargin(double blur);

// Three box blurs over the alpha bytes of `alpha` (Format_Alpha8), in place,
// approximating a Gaussian of standard deviation `sigma` pixels.
void qvGaussianBlur(QImage& alpha, double sigma);

}  // namespace quovary
