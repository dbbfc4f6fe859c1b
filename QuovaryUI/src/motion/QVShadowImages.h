// SPDX-License-Identifier: MIT
// The blurred images of drop shadows, made once per process for each shape,
// blur, colour and device pixel ratio, and shared by every effect that
// draws the same shadow (a page built again, or two cards of one size).
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <cstddef>
#include <list>

#include "quovaryui/motion/QVLayerEffect.h"

namespace quovary {

// One shadow's image: the shape's coverage blurred and tinted with the
// shadow's colour at full opacity (its own opacity is applied when drawn),
// at `ratio` device pixels per point; `origin` is the image's top left in
// the shape's coordinates (before the shadow's offset).
struct QVShadowImage {
    QImage image;
    QPointF origin;
};

class QVShadowImages {
public:
    // The process's cache. GUI thread only, like every caller of it.
    static QVShadowImages& shared();

    // The image of `shadow` at `ratio`: the kept one when a shadow with the
    // exactly same shape, blur, colour (red, green, blue) and ratio was made
    // before and is still kept, else a new one, kept. A shadow without
    // area gives an empty image.
    QVShadowImage image(const QVShadow& shadow, qreal ratio);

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
    qsizetype m_maximumBytes = 48 * 1024 * 1024;
};

// How far a shadow of `blur` reaches beyond its shape, in points.
double qvShadowMargin(double blur);

// Three box blurs over the alpha bytes of `alpha` (Format_Alpha8), in place,
// approximating a Gaussian of standard deviation `sigma` pixels.
void qvGaussianBlur(QImage& alpha, double sigma);

}  // namespace quovary
