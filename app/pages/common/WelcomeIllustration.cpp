// SPDX-License-Identifier: MIT
#include "pages/common/WelcomeIllustration.h"

#include <QPainter>

#include "pages/common/ResourceImage.h"

namespace zizarer {

// Paints one picture scaled into the widget, by default the resource image that image() loads once
// and shares across the process.
WelcomeIllustration::WelcomeIllustration(QWidget* parent) : WelcomeIllustration(image(), parent) {}

WelcomeIllustration::WelcomeIllustration(std::optional<QImage> picture, QWidget* parent)
    : DecorativeWidget(parent), m_picture(std::move(picture)) {}

const std::optional<QImage>& WelcomeIllustration::image() {
    // Never destroyed: kept for the whole process.
    static const auto* picture =
        new std::optional<QImage>(ResourceImage::load(QString::fromLatin1(kResource)));
    return *picture;
}

void WelcomeIllustration::paintEvent(QPaintEvent*) {
    // Both tests are needed: the optional can be empty, or hold a null QImage that has no size to
    // fit.
    if (!m_picture || m_picture->isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(ResourceImage::fitted(m_picture->size(), QRectF(rect())), *m_picture);
}

}  // namespace zizarer
