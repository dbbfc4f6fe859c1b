// SPDX-License-Identifier: MIT
// The arithmetic of the scroll-driven effects, free of widgets.
#pragma once

namespace quovary {

// Where a view stands against the visible region of its scroll view.
enum class QVScrollPhase { topLeading, identity, bottomTrailing };

// The look of a revealed view in one phase.
struct QVRevealLook {
    double opacity = 1;
    double offsetY = 0;  // points downward
    friend bool operator==(const QVRevealLook&, const QVRevealLook&) = default;
};

class QVScrollTransition {
public:
    // Share of a view visible before it counts as in place.
    static constexpr double kRevealThreshold = 0.15;
    static constexpr double kRevealOffset = 32;

    // The part of [start, start + extent) inside [visibleStart, visibleEnd),
    // as a fraction of extent along the scroll axis; 0 for an empty extent.
    static double visibleFraction(double start, double extent, double visibleStart,
                                  double visibleEnd);

    // identity once at least 15 % is visible; otherwise the edge the view is
    // beyond (its centre before the region's centre: topLeading).
    static QVScrollPhase revealPhase(double start, double extent, double visibleStart,
                                     double visibleEnd);

    // Opacity 1 and no offset at identity; opacity 0 and 32 points lower in
    // every other phase.
    static QVRevealLook revealLook(QVScrollPhase phase);

    // The continuous phase value of a view against the top edge: −1 when it
    // is wholly above visibleStart, 0 when its start is at or below it,
    // linear between (the share hidden above, negated).
    static double zoomPhaseValue(double start, double extent, double visibleStart);

    // Scale for a phase value v: 0.82 + 0.18 × (v + 1) below 0, else 1.
    static double zoomScale(double value);
};

}  // namespace quovary
