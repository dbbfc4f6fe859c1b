// SPDX-License-Identifier: MIT
// Content that shrinks toward its top edge as it scrolls out at the top.
#pragma once

#include "quovaryui/motion/QVScrollEffect.h"

namespace quovary {

// Zoom: follows the vertical scroll position continuously. With v the share
// of the widget beyond the top edge of the visible region, negated (−1 fully
// beyond), the widget is drawn at scale 0.82 + 0.18 × (v + 1) about the
// middle of its top edge; in place or beyond the bottom edge at 1. With
// reduced motion the widget is drawn unchanged. Drawn through the widget's
// QVLayerEffect (see QVReveal). GUI thread.
class QVZoom final : public QVScrollEffect {
    Q_OBJECT

public:
    static QVZoom* attach(QWidget* widget);

    double phaseValue() const { return m_value; }
    double scale() const { return m_scale; }

protected:
    void evaluate(bool animated) override;

private:
    friend class QVScrollEffect;  // attachOnce
    explicit QVZoom(QWidget* target);

    double m_value = 0;
    double m_scale = 1;
};

// `QVZoom::attach(widget)`.
QVZoom* qvZoom(QWidget* widget);

}  // namespace quovary
