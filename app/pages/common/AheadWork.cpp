// SPDX-License-Identifier: MIT
#include "pages/common/AheadWork.h"

#include <QImage>
#include <QLayout>
#include <QRegion>
#include <algorithm>
#include <QWidget>

namespace zizarer {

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
    canvas.fill(Qt::transparent);
    widget->render(&canvas, QPoint(), QRegion(part));
}

}  // namespace zizarer
