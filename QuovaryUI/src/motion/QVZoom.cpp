// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVZoom.h"

#include <QWidget>

#include "quovaryui/motion/QVLayerEffect.h"
#include "quovaryui/motion/QVMotion.h"
#include "quovaryui/motion/QVScrollTransition.h"

namespace quovary {

// Turns the target's span into a scale about the middle of its top edge: evaluate() gets a phase
// value from the span, a scale from that value, and hands it to the widget's layer effect.
QVZoom::QVZoom(QWidget* target) : QVScrollEffect(target) {}

QVZoom* QVZoom::attach(QWidget* widget) {
    return attachOnce<QVZoom>(widget);
}

void QVZoom::evaluate(bool) {
    const auto where = span(true);
    if (QVMotion::reduceMotion() || !where) {
        // Zero still goes on to the effect below, so an earlier scale does not linger.
        m_value = 0;
    } else {
        m_value =
            QVScrollTransition::zoomPhaseValue(where->start, where->extent, where->visibleStart);
    }
    m_scale = QVScrollTransition::zoomScale(m_value);
    QVLayerEffect* effect = QVLayerEffect::ensure(target());
    if (effect == nullptr) {
        return;
    }
    // Starts from the effect's current motion, so its other fields are kept.
    QVMotionTransform motion = effect->motion();
    motion.scale = m_scale;
    motion.anchor = QPointF(target()->width() / 2.0, 0);
    effect->setMotion(motion);
}

QVZoom* qvZoom(QWidget* widget) {
    return QVZoom::attach(widget);
}

}  // namespace quovary
