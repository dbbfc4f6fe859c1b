// SPDX-License-Identifier: MIT
// Content that fades in and rises into place as it scrolls into view.
#pragma once

#include <QPointer>

#include "quovaryui/motion/QVScrollEffect.h"
#include "quovaryui/motion/QVScrollTransition.h"

class QVariantAnimation;

namespace quovary {

// Reveal: while less than 15 % of the widget is inside its scroll area's
// visible region it is transparent and drawn 32 points lower; when 15 %
// enters it fades in and moves up into place over 0.9 s (QVMotion::reveal);
// leaving again at either edge reverses that. With reduced motion the widget
// is drawn unchanged. The first evaluation sets the look without animating.
// Drawn through the widget's QVLayerEffect; a widget that holds another kind
// of graphics effect is left unchanged. GUI thread.
class QVReveal final : public QVScrollEffect {
    Q_OBJECT

public:
    // Attaches the effect to `widget` (once: a second call returns the first
    // controller). Owned by the widget. Null for a null widget.
    static QVReveal* attach(QWidget* widget);

    QVScrollPhase phase() const { return m_phase; }
    // The look drawn now (mid-animation values while animating).
    QVRevealLook look() const { return m_look; }

protected:
    void evaluate(bool animated) override;

private:
    friend class QVScrollEffect;  // attachOnce
    explicit QVReveal(QWidget* target);
    void show(const QVRevealLook& look);

    QVScrollPhase m_phase = QVScrollPhase::identity;
    QVRevealLook m_look;
    bool m_initialised = false;
    QPointer<QVariantAnimation> m_animation;
};

// `QVReveal::attach(widget)`.
QVReveal* qvReveal(QWidget* widget);

}  // namespace quovary
