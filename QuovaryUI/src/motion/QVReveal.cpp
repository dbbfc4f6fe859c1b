// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVReveal.h"

#include <QVariantAnimation>
#include <QWidget>

#include "quovaryui/motion/QVLayerEffect.h"
#include "quovaryui/motion/QVMotion.h"

namespace quovary {

// Fades and shifts a widget into place as it scrolls into view. The base class calls evaluate(),
// which turns the widget's place in the viewport into a phase and the phase into a look, then
// jumps or animates to it. Every look goes through show() to the widget's layer effect, and m_look
// keeps the latest one.
QVReveal::QVReveal(QWidget* target) : QVScrollEffect(target) {}

QVReveal* QVReveal::attach(QWidget* widget) {
    return attachOnce<QVReveal>(widget);
}

void QVReveal::show(const QVRevealLook& look) {
    m_look = look;
    QVLayerEffect* effect = QVLayerEffect::ensure(target());
    if (effect == nullptr) {
        return;
    }
    // Starts from the effect's present motion so that its scale and anchor stay as they are.
    QVMotionTransform motion = effect->motion();
    motion.opacity = look.opacity;
    motion.translation = QPointF(0, look.offsetY);
    effect->setMotion(motion);
}

void QVReveal::evaluate(bool animated) {
    const auto where = span(false);
    const bool reduce = QVMotion::reduceMotion();
    // With reduced motion or no scroll area to measure against, the widget is simply shown.
    const QVScrollPhase phase = (reduce || !where) ? QVScrollPhase::identity
                                                   : QVScrollTransition::revealPhase(
                                                         where->start, where->extent,
                                                         where->visibleStart, where->visibleEnd);
    // Unchanged while scrolling: leave a running animation alone. Without
    // animation (refresh) the look jumps to the phase's end state.
    if (m_initialised && phase == m_phase && !reduce && animated) {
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
    // The look on screen now, perhaps halfway through a stopped animation, so a change of
    // direction does not jump.
    const QVRevealLook from = m_look;
    m_animation = QVMotion::animate(this, 0, 1, QVMotion::reveal(), [this, from, goal](double t) {
        show({from.opacity + (goal.opacity - from.opacity) * t,
              from.offsetY + (goal.offsetY - from.offsetY) * t});
    });
}

QVReveal* qvReveal(QWidget* widget) {
    return QVReveal::attach(widget);
}

}  // namespace quovary
