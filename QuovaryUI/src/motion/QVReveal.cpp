// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVReveal.h"

#include <QVariantAnimation>
#include <QWidget>

#include "quovaryui/motion/QVLayerEffect.h"
#include "quovaryui/motion/QVMotion.h"

namespace quovary {

QVReveal::QVReveal(QWidget* target) : QVScrollEffect(target) {}

QVReveal* QVReveal::attach(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    if (auto* existing = widget->findChild<QVReveal*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new QVReveal(widget);
}

void QVReveal::show(const QVRevealLook& look) {
    m_look = look;
    QVLayerEffect* effect = QVLayerEffect::ensure(target());
    if (effect == nullptr) {
        return;
    }
    QVMotionTransform motion = effect->motion();
    motion.opacity = look.opacity;
    motion.translation = QPointF(0, look.offsetY);
    effect->setMotion(motion);
}

void QVReveal::evaluate(bool animated) {
    const auto where = span(false);
    const bool reduce = QVMotion::reduceMotion();
    const QVScrollPhase phase =
        (reduce || !where) ? QVScrollPhase::identity
                           : QVScrollTransition::revealPhase(where->start, where->extent,
                                                             where->visibleStart,
                                                             where->visibleEnd);
    if (m_initialised && phase == m_phase && !reduce) {
        return;
    }
    if (m_animation) {
        m_animation->stop();  // deletes itself
    }
    const QVRevealLook goal = QVScrollTransition::revealLook(phase);
    const bool jump = !animated || !m_initialised || reduce;
    m_phase = phase;
    m_initialised = true;
    if (jump) {
        show(goal);
        return;
    }
    const QVRevealLook from = m_look;
    const QVAnimation& timing = QVMotion::reveal();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(timing.durationMs);
    animation->setEasingCurve(timing.curve);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, from, goal](const QVariant& value) {
                const double t = value.toDouble();
                show({from.opacity + (goal.opacity - from.opacity) * t,
                      from.offsetY + (goal.offsetY - from.offsetY) * t});
            });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QVReveal* qvReveal(QWidget* widget) { return QVReveal::attach(widget); }

}  // namespace quovary
