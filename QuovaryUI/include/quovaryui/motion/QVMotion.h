// SPDX-License-Identifier: MIT
// The kit's animations and the reduce-motion setting.
#pragma once

#include <QEasingCurve>
#include <functional>

class QObject;
class QVariantAnimation;

namespace quovary {

// One animation: an easing curve over a duration.
struct QVAnimation {
    QEasingCurve curve;
    int durationMs = 0;
};

// The kit's few animations, each built once on first use (thread-safe).
class QVMotion {
public:
    // Critically damped spring, response 0.15 s: the button's pressed state.
    static const QVAnimation& press();
    // Critically damped spring, response 0.3 s: selection changes.
    static const QVAnimation& state();
    // Cubic timing curve (0.22, 0.8) (0.24, 1) over 0.9 s: revealed content.
    static const QVAnimation& reveal();

    // A critically damped spring (damping fraction 1) with the given response
    // in seconds, as a curve that starts at 0 and ends exactly at 1. The
    // duration is the time the spring needs to come within 0.1 % of rest.
    static QVAnimation spring(double responseSeconds);

    // Starts `animation` from `from` to `to`, calling `step` with each value
    // (the first call comes at once, with `from`). The running animation is a
    // child of `owner`, deletes itself when it stops, and stops when `owner`
    // goes. Returns it (for stop()). GUI thread.
    static QVariantAnimation* animate(QObject* owner, double from, double to,
                                      const QVAnimation& animation,
                                      std::function<void(double)> step);

    // Whether the owner asked for reduced motion: the Boolean setting
    // "reduceMotion" of the defaults store (absent means off). Read on every
    // call. GUI thread.
    static bool reduceMotion();
    static constexpr const char* kReduceMotionKey = "reduceMotion";

    // Replaces the source of reduceMotion() (tests); an empty function
    // restores the defaults store. GUI thread.
    static void setReduceMotionSource(std::function<bool()> source);
};

}  // namespace quovary
