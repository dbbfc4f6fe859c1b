// SPDX-License-Identifier: MIT
#include "showcase/QVFillImage.h"

#include <QLinearGradient>
#include <QPainter>

#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Paints a backdrop over the whole widget: the image scaled to cover it, or a vertical brand
// gradient when the image is null. The target rectangle is worked out on each paint, so a resize
// leaves no stored state to refresh.
QVFillImage::QVFillImage(QImage image, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
}

QRectF QVFillImage::fillRect(const QSizeF& image, const QRectF& box) {
    if (image.isEmpty()) {
        return box;
    }
    // A 200 × 100 image in a 100 × 100 box keeps its size and, once centred, runs from x = -50 to
    // 150; the widget's edges cut the overhang.
    QRectF target(QPointF(), image.scaled(box.size(), Qt::KeepAspectRatioByExpanding));
    target.moveCenter(box.center());
    return target;
}

bool QVFillImage::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        update();
    }
    return QWidget::event(event);
}

void QVFillImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(fillRect(QSizeF(m_image.size()), box), m_image);
        return;
    }
    const QVPalette& p = QVTheme::paletteOf(this);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, p.brandSoft);
    gradient.setColorAt(1, qvOpacity(p.brand, 0.85));
    painter.fillRect(box, gradient);
}

}  // namespace quovary
