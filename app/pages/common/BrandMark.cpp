// SPDX-License-Identifier: MIT
#include "pages/common/BrandMark.h"

#include <QPainter>

#include "pages/common/ResourceImage.h"
#include "pages/common/Tints.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

// Draws either the given image or a fallback symbol, decided anew in each paint. The default
// constructor takes its own copy of the process-wide image, which shares the pixels until one of
// them is changed.
BrandMark::BrandMark(QWidget* parent) : BrandMark(image(), parent) {}

BrandMark::BrandMark(std::optional<QImage> mark, QWidget* parent)
    : DecorativeWidget(parent), m_mark(std::move(mark)) {}

// A failed load is kept too, so a missing image is not looked for again.
const std::optional<QImage>& BrandMark::image() {
    // Never destroyed: kept for the whole process.
    static const auto* mark =
        new std::optional<QImage>(ResourceImage::load(QString::fromLatin1(kResource)));
    return *mark;
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (showsFallback()) {
        // The symbol paints kept square and centred.
        quovary::QVIcons::paint(&painter, QRectF(rect()), QString::fromLatin1(kFallbackSymbol),
                                Tints::mint());
        // Returning here guarantees that m_mark holds a usable image when it is dereferenced
        // below.
        return;
    }
    painter.drawImage(ResourceImage::fitted(m_mark->size(), QRectF(rect())), *m_mark);
}

}  // namespace zizarer
