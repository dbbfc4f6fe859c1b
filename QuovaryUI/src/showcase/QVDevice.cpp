// SPDX-License-Identifier: MIT
#include "quovaryui/showcase/QVDevice.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "motion/QVShadowImages.h"
#include "quovaryui/components/QVShapes.h"
#include "quovaryui/theme/QVPalette.h"

namespace quovary {
namespace {

// Draws a device body with two shadows, a hairline border, a screenshot cropped to rounded corners
// and a capsule on top. QVDeviceGeometry::of() derives the measures from the width and the
// screen's aspect ratio once, in the constructor; sizeHint(), frameRect() and paintEvent() read
// them from there. The margins and the painting both go through kShadows, so the room kept around
// the body follows the shadows drawn.
struct ShadowLook {
    double opacity;
    double blur;    // × width
    double offset;  // × width, downward
};
// At a width of 300 these are a blur of 30 moved down 48, then a blur of 10.5 moved down 15, drawn
// over the first.
constexpr ShadowLook kShadows[] = {{0.75, 0.1, 0.16}, {0.5, 0.035, 0.05}};

bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

QVDeviceGeometry QVDeviceGeometry::of(double width, double aspectRatio) {
    QVDeviceGeometry g;
    if (!positiveFinite(width) || !positiveFinite(aspectRatio)) {
        return g;
    }
    // The ratio is the screen's, not the body's: width 300 and ratio 0.5 give a bezel of 9, a
    // screen of 282 × 564 and a height of 582.
    const double bezel = 0.03 * width;
    const double screenWidth = width - 2 * bezel;
    const double screenHeight = screenWidth / aspectRatio;
    const double height = screenHeight + 2 * bezel;
    // A finite width divided by a tiny ratio can still overflow to infinity, so the height is
    // tested before any field is set.
    if (!positiveFinite(height)) {
        return g;
    }
    g.width = width;
    g.height = height;
    g.bezel = bezel;
    g.screen = QSizeF(screenWidth, screenHeight);
    g.bodyRadius = 0.135 * width;
    g.screenRadius = 0.115 * screenWidth;
    g.island = QSizeF(0.27 * width, 0.025 * height);
    g.islandTop = 0.033 * height;
    // The floor of 0.5 takes over below a width of about 167: 300 gives 0.9, but 100 would give
    // 0.3.
    g.borderWidth = std::max(0.003 * width, 0.5);
    return g;
}

double QVDevice::height(double width, double aspectRatio) {
    return QVDeviceGeometry::of(width, aspectRatio).height;
}

QVDevice::QVDevice(QImage screen, double width, double aspectRatio, QColor shadow,
                   std::optional<QString> label, QWidget* parent)
    : QWidget(parent),
      m_screen(std::move(screen)),
      m_geometry(QVDeviceGeometry::of(width, aspectRatio)),
      m_shadow(shadow) {
    setAccessibleName(label ? *label : tr("App screen"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QMarginsF QVDevice::shadowMargins() const {
    if (m_geometry.isEmpty()) {
        return {};
    }
    const double w = m_geometry.width;
    double side = 0;
    double bottom = 0;
    for (const ShadowLook& look : kShadows) {
        const double reach = qvShadowMargin(look.blur * w);
        side = std::max(side, reach);
        // Only the bottom needs the offset added, as the shadows move straight down. Each side
        // takes the larger need of the two shadows, not their sum.
        bottom = std::max(bottom, reach + look.offset * w);
    }
    // Rounded up to whole points, which also puts the frame's top left corner on a whole point.
    return {std::ceil(side), std::ceil(side), std::ceil(side), std::ceil(bottom)};
}

QRectF QVDevice::frameRect() const {
    const QMarginsF m = shadowMargins();
    return {m.left(), m.top(), m_geometry.width, m_geometry.height};
}

QSize QVDevice::sizeHint() const {
    const QMarginsF m = shadowMargins();
    return {static_cast<int>(std::ceil(m_geometry.width + m.left() + m.right())),
            static_cast<int>(std::ceil(m_geometry.height + m.top() + m.bottom()))};
}

void QVDevice::paintEvent(QPaintEvent*) {
    if (m_geometry.isEmpty()) {
        return;
    }
    const QVDeviceGeometry& g = m_geometry;
    const QRectF frame = frameRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath body = QVShapes::continuousRoundedRect(frame, g.bodyRadius);

    const qreal ratio = devicePixelRatioF();
    for (const ShadowLook& look : kShadows) {
        const QVShadow shadow{body, qvOpacity(m_shadow, look.opacity), look.blur * g.width,
                              QPointF(0, look.offset * g.width)};
        // An invisible shadow is skipped before an image is blurred and kept for it.
        if (shadow.color.alpha() == 0) {
            continue;
        }
        // Takes the whole image, not a sliced picture(): the smoothing hint set above is one that
        // QVShadowPicture::fits() rules out.
        const QVShadowImage image = QVShadowImages::shared().image(shadow, ratio);
        painter.save();
        painter.setOpacity(shadow.color.alphaF());
        painter.drawImage(image.origin + shadow.offset, image.image);
        painter.restore();
    }

    painter.fillPath(body, bezelColor());
    // The pen straddles its path, so moving the path in by half its width keeps the stroke inside
    // the body. The radius shrinks equally to stay parallel: at width 300, 40.5 - 0.45 = 40.05.
    const double inset = g.borderWidth / 2;
    painter.setPen(QPen(qvColor(1, 1, 1, 0.07), g.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(QVShapes::continuousRoundedRect(frame.adjusted(inset, inset, -inset, -inset),
                                                     g.bodyRadius - inset));

    const QRectF screen(frame.left() + g.bezel, frame.top() + g.bezel, g.screen.width(),
                        g.screen.height());
    // Without a screenshot the bezel colour already painted fills the screen.
    if (!m_screen.isNull()) {
        painter.save();
        painter.setClipPath(QVShapes::continuousRoundedRect(screen, g.screenRadius));
        // Scaled to fill: the screenshot covers the screen and is cropped.
        const QSizeF filled =
            QSizeF(m_screen.size()).scaled(screen.size(), Qt::KeepAspectRatioByExpanding);
        // A 1000 × 1500 image on a 282 × 564 screen becomes 376 × 564, and centring it crops 47
        // from the left and right.
        QRectF target(QPointF(), filled);
        target.moveCenter(screen.center());
        painter.drawImage(target, m_screen);
        painter.restore();
    }

    // Painted last, after restore() has lifted the screen's clip, so it lies over the screenshot.
    const QRectF island(frame.center().x() - g.island.width() / 2, frame.top() + g.islandTop,
                        g.island.width(), g.island.height());
    painter.fillPath(QVShapes::capsule(island), bezelColor());
}

}  // namespace quovary
