// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVLayerEffect.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quovary {
namespace {

// One pass of a box blur of `radius` over the alpha bytes of one row or
// column (`stride` apart), in place, through `scratch`.
void boxPass(uchar* data, int count, int stride, int radius, std::vector<int>& scratch) {
    if (radius <= 0 || count <= 0) {
        return;
    }
    scratch.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        scratch[static_cast<size_t>(i)] = data[i * stride];
    }
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        sum += (i >= 0 && i < count) ? scratch[static_cast<size_t>(i)] : 0;
    }
    for (int i = 0; i < count; ++i) {
        data[i * stride] = static_cast<uchar>(sum / window);
        const int out = i - radius;
        const int in = i + radius + 1;
        sum -= (out >= 0) ? scratch[static_cast<size_t>(out)] : 0;
        sum += (in < count) ? scratch[static_cast<size_t>(in)] : 0;
    }
}

// The radii of three box blurs whose variances add up as nearly as whole
// pixels allow to sigma². A box of radius r has variance r(r + 1)/3; each
// pass takes radius r or r + 1, where r(r + 1) <= sigma² < (r + 1)(r + 2).
std::array<int, 3> boxRadii(double sigma) {
    const double target = 3 * sigma * sigma;  // sum of r(r + 1) over the passes
    auto spread = [](int r) { return static_cast<double>(r) * (r + 1); };
    int r = std::max(0, static_cast<int>(std::floor(std::sqrt(sigma * sigma + 0.25) - 0.5)));
    while (r > 0 && 3 * spread(r) > target) {
        --r;
    }
    while (3 * spread(r + 1) <= target) {
        ++r;
    }
    const double step = spread(r + 1) - spread(r);
    const int wider =
        std::clamp(static_cast<int>(std::lround((target - 3 * spread(r)) / step)), 0, 3);
    std::array<int, 3> radii{};
    for (int pass = 0; pass < 3; ++pass) {
        radii[static_cast<size_t>(pass)] = pass < wider ? r + 1 : r;
    }
    return radii;
}

// Three box blurs approximate a Gaussian of standard deviation `sigma`.
void gaussianBlur(QImage& alpha, double sigma) {
    const std::array<int, 3> radii = boxRadii(sigma);
    std::vector<int> scratch;
    for (const int radius : radii) {
        for (int y = 0; y < alpha.height(); ++y) {
            boxPass(alpha.scanLine(y), alpha.width(), 1, radius, scratch);
        }
        const auto stride = static_cast<int>(alpha.bytesPerLine());
        for (int x = 0; x < alpha.width(); ++x) {
            boxPass(alpha.bits() + x, alpha.height(), stride, radius, scratch);
        }
    }
}

double shadowMargin(double blur) {
    return std::ceil(3 * blur) + 1;
}

}  // namespace

bool QVShadow::operator==(const QVShadow& o) const {
    return shape == o.shape && color == o.color && blur == o.blur && offset == o.offset;
}

bool QVMotionTransform::isIdentity() const {
    return opacity == 1 && translation.isNull() && scale == 1;
}

QVLayerEffect::QVLayerEffect(QObject* parent) : QGraphicsEffect(parent) {}

QVLayerEffect* QVLayerEffect::ensure(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    if (QGraphicsEffect* existing = widget->graphicsEffect()) {
        return qobject_cast<QVLayerEffect*>(existing);
    }
    auto* effect = new QVLayerEffect(widget);
    widget->setGraphicsEffect(effect);  // the widget takes ownership
    return effect;
}

void QVLayerEffect::setShadow(std::optional<QVShadow> shadow) {
    if (shadow == m_shadow) {
        return;
    }
    if (!shadow || !m_shadow || shadow->shape != m_shadow->shape ||
        shadow->blur != m_shadow->blur || shadow->color.rgb() != m_shadow->color.rgb()) {
        m_shadowImage = QImage();
    }
    m_shadow = std::move(shadow);
    updateBoundingRect();
    update();
}

void QVLayerEffect::setMotion(const QVMotionTransform& motion) {
    m_motion = motion;
    updateBoundingRect();
    update();
}

QTransform QVLayerEffect::motionTransform() const {
    QTransform transform;
    transform.translate(m_motion.translation.x(), m_motion.translation.y());
    transform.translate(m_motion.anchor.x(), m_motion.anchor.y());
    transform.scale(m_motion.scale, m_motion.scale);
    transform.translate(-m_motion.anchor.x(), -m_motion.anchor.y());
    return transform;
}

QRectF QVLayerEffect::boundingRectFor(const QRectF& sourceRect) const {
    // Qt asks with the widget's rectangle in its parent's coordinates as well
    // as in its own; the shadow and the motion are kept in the widget's own
    // coordinates, so they move with the rectangle's origin.
    const QPointF origin = sourceRect.topLeft();
    QRectF rect = sourceRect;
    if (m_shadow) {
        const double margin = shadowMargin(m_shadow->blur);
        const QRectF shape = m_shadow->shape.boundingRect().translated(m_shadow->offset + origin);
        rect |= shape.adjusted(-margin, -margin, margin, margin);
    }
    if (!m_motion.isIdentity()) {
        const QRectF local = rect.translated(-origin);
        rect |= motionTransform().mapRect(local).translated(origin);
    }
    return rect;
}

void QVLayerEffect::drawShadow(QPainter* painter) {
    if (!m_shadow || m_shadow->color.alpha() == 0 || m_shadow->shape.isEmpty()) {
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (m_shadowImage.isNull() || m_shadowRatio != ratio) {
        const double margin = shadowMargin(m_shadow->blur);
        const QRectF bounds =
            m_shadow->shape.boundingRect().adjusted(-margin, -margin, margin, margin);
        const QSize pixels(static_cast<int>(std::ceil(bounds.width() * ratio)),
                           static_cast<int>(std::ceil(bounds.height() * ratio)));
        QImage alpha(pixels, QImage::Format_Alpha8);
        alpha.fill(0);
        {
            QPainter p(&alpha);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            p.translate(-bounds.topLeft());
            p.fillPath(m_shadow->shape, Qt::black);
        }
        gaussianBlur(alpha, m_shadow->blur * ratio);
        // Tint the blurred coverage with the shadow's colour at full opacity;
        // the colour's own opacity is applied when drawing.
        QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter p(&tinted);
            p.drawImage(QPoint(0, 0), alpha);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor opaque = m_shadow->color;
            opaque.setAlpha(255);
            p.fillRect(tinted.rect(), opaque);
        }
        tinted.setDevicePixelRatio(ratio);
        m_shadowImage = tinted;
        m_shadowOrigin = bounds.topLeft();
        m_shadowRatio = ratio;
    }
    painter->save();
    painter->setOpacity(painter->opacity() * m_shadow->color.alphaF());
    painter->drawImage(m_shadowOrigin + m_shadow->offset, m_shadowImage);
    painter->restore();
}

void QVLayerEffect::draw(QPainter* painter) {
    painter->save();
    if (!m_motion.isIdentity()) {
        painter->setOpacity(painter->opacity() * m_motion.opacity);
        painter->setTransform(motionTransform(), true);
    }
    drawShadow(painter);
    if (m_motion.isIdentity()) {
        drawSource(painter);
    } else if (m_motion.opacity > 0) {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        painter->drawPixmap(offset, pixmap);
    }
    painter->restore();
}

}  // namespace quovary
