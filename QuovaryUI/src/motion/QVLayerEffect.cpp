// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVLayerEffect.h"

#include "motion/QVShadowImages.h"

#include <QPainter>
#include <QWidget>

namespace quovary {

// Draws a widget with a shadow beneath it and a motion (opacity, shift and scale) applied to both.
// The setters store the state and ask Qt for new bounds and a repaint; boundingRectFor() has to
// cover what draw() paints from that same state. The shadow's picture is made by the first paint
// that needs it and kept for later ones.
bool QVShadow::operator==(const QVShadow& o) const {
    return shape == o.shape && color == o.color && blur == o.blur && offset == o.offset;
}

bool QVMotionTransform::isIdentity() const {
    // The anchor is left out because it cancels itself at scale 1.
    return opacity == 1 && translation.isNull() && scale == 1;
}

QVLayerEffect::QVLayerEffect(QObject* parent) : QGraphicsEffect(parent) {}

QVLayerEffect::~QVLayerEffect() = default;

QVLayerEffect* QVLayerEffect::ensure(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    if (QGraphicsEffect* existing = widget->graphicsEffect()) {
        // Null when the widget carries another kind of effect, which setting a new one would
        // delete. Callers have to check for it.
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
    // The picture depends on the shape, the blur and the opaque colour alone. Offset and alpha are
    // applied while drawing, so changing them keeps it.
    if (!shadow || !m_shadow || shadow->shape != m_shadow->shape ||
        shadow->blur != m_shadow->blur || shadow->color.rgb() != m_shadow->color.rgb()) {
        m_shadowPicture.reset();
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

// The calls apply to a point from last to first: to the anchor, scale, back, then shift. With
// anchor 50, scale 0.5 and shift 10, 0 goes to -50, -25, 25 and 35.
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
        const double margin = qvShadowMargin(m_shadow->blur);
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
    QVShadowImages& images = QVShadowImages::shared();
    if (!m_shadowPicture || m_shadowRatio != ratio) {
        m_shadowPicture = std::make_unique<QVShadowPicture>(images.picture(*m_shadow, ratio));
        m_shadowRatio = ratio;
    }
    // Slices where they give the whole image's pixels; once a painter they
    // do not fit draws it (the motion scaling the widget, say), the whole
    // image, kept from then on.
    if (m_shadowPicture->isSliced() && !m_shadowPicture->fits(*painter, m_shadow->offset)) {
        *m_shadowPicture = QVShadowPicture{images.image(*m_shadow, ratio)};
    }
    painter->save();
    // The picture holds the colour at full opacity, so its alpha comes in here.
    painter->setOpacity(painter->opacity() * m_shadow->color.alphaF());
    m_shadowPicture->draw(painter, m_shadow->offset);
    painter->restore();
}

void QVLayerEffect::draw(QPainter* painter) {
    painter->save();
    if (!m_motion.isIdentity()) {
        painter->setOpacity(painter->opacity() * m_motion.opacity);
        // Combined with the painter's transform rather than replacing it, so the motion happens in
        // the widget's own coordinates.
        painter->setTransform(motionTransform(), true);
    }
    drawShadow(painter);
    if (m_motion.isIdentity()) {
        drawSource(painter);
    } else if (m_motion.opacity > 0) {
        QPoint offset;
        // One flat pixmap, so the opacity and scale act on the widget as a whole and not on each
        // overlapping part.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        painter->drawPixmap(offset, pixmap);
    }
    painter->restore();
}

}  // namespace quovary
