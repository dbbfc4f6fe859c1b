// SPDX-License-Identifier: MIT
#include "pages/common/AheadWork.h"

#include <QImage>
#include <QLayout>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <memory>

namespace zizarer {

// Splits a hidden page's first showing into separate steps: one layout, then one render per band
// into a shared image. The layout must run first, because the bands show the children where it
// placed them.
void layOutAhead(QWidget* widget, QSize size) {
    widget->resize(size);
    widget->ensurePolished();
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    widgets.prepend(widget);
    for (QWidget* child : widgets) {
        if (QLayout* layout = child->layout(); layout && !child->isWindow()) {
            layout->activate();
        }
    }
}

void paintBandAhead(QWidget* widget, int band, int bands, QImage& canvas) {
    // Rounded up so that the bands reach the bottom edge: a height of 100 in 3 bands gives 34
    // each, the last one ending at 102.
    const int height = (widget->height() + bands - 1) / std::max(bands, 1);
    const QRect part(0, band * height, widget->width(), height);
    if (part.isEmpty() || band < 0 || band >= bands) {
        return;
    }
    const qreal ratio = widget->devicePixelRatioF();
    if (canvas.size() != part.size() * ratio || canvas.devicePixelRatio() != ratio) {
        canvas = QImage(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
    }
    // The image still holds the previous band, which would show through wherever this one paints
    // nothing opaque.
    canvas.fill(Qt::transparent);
    // The region's top-left corner lands at the image's origin, so an image one band high suffices
    // for each band.
    widget->render(&canvas, QPoint(), QRegion(part));
}

std::vector<PreparesAhead::Step> layOutAndPaintAheadSteps(QWidget* page, int bands) {
    const QPointer<QWidget> held(page);
    const auto step = [held](std::function<void(QWidget&)> part) -> PreparesAhead::Step {
        return [held, part = std::move(part)] {
            if (held && !held->isVisible()) {
                part(*held);
            }
        };
    };
    auto canvas = std::make_shared<QImage>();
    std::vector<PreparesAhead::Step> steps;
    steps.push_back(step([](QWidget& widget) { layOutAhead(&widget, widget.size()); }));
    for (int band = 0; band < bands; ++band) {
        steps.push_back(step([band, bands, canvas](QWidget& widget) { paintBandAhead(&widget, band, bands, *canvas); }));
    }
    // Not guarded by the page, so the pixels are freed even if the page was shown or deleted
    // midway.
    steps.push_back([canvas] { *canvas = QImage(); });
    return steps;
}

}  // namespace zizarer
