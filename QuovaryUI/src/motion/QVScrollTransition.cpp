// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVScrollTransition.h"

#include <algorithm>

namespace quovary {

// Plain arithmetic on positions along one scroll axis, with no state. The reveal functions turn
// the visible share of a widget into a phase and then a look; the zoom functions turn how far it
// has passed the leading edge into a value and then a scale.
double QVScrollTransition::visibleFraction(double start, double extent, double visibleStart,
                                           double visibleEnd) {
    if (extent <= 0) {
        return 0;
    }
    const double overlap = std::min(start + extent, visibleEnd) - std::max(start, visibleStart);
    return std::clamp(overlap / extent, 0.0, 1.0);
}

QVScrollPhase QVScrollTransition::revealPhase(double start, double extent, double visibleStart,
                                              double visibleEnd) {
    if (extent > 0 &&
        visibleFraction(start, extent, visibleStart, visibleEnd) >= kRevealThreshold) {
        return QVScrollPhase::identity;
    }
    // Too little is showing, so the side of the viewport's middle on which the widget's centre
    // lies decides the phase.
    const double centre = start + extent / 2;
    return centre < (visibleStart + visibleEnd) / 2 ? QVScrollPhase::topLeading
                                                    : QVScrollPhase::bottomTrailing;
}

QVRevealLook QVScrollTransition::revealLook(QVScrollPhase phase) {
    if (phase == QVScrollPhase::identity) {
        return {1, 0};
    }
    return {0, kRevealOffset};
}

double QVScrollTransition::zoomPhaseValue(double start, double extent, double visibleStart) {
    if (start >= visibleStart) {
        return 0;
    }
    if (extent <= 0) {
        return -1;
    }
    // With start -25, extent 100 and the edge at 0 this is -0.25, for which zoomScale() gives
    // 0.955.
    return -std::clamp((visibleStart - start) / extent, 0.0, 1.0);
}

double QVScrollTransition::zoomScale(double value) {
    return value < 0 ? 0.82 + 0.18 * (value + 1) : 1;
}

}  // namespace quovary
