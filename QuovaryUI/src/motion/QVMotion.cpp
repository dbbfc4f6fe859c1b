// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVMotion.h"

#include <QPointF>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

#include "diskcore/foundation/DefaultsStore.h"

namespace quovary {
namespace {

// A critically damped spring, x(t) = 1 − (1 + ωt)·e^(−ωt) with ω = 2π/response,
// settles to within 0.1 % of rest at ωt ≈ 9.2335. Over a duration of that
// length the normalised curve is the same for every response.
constexpr double kSettledOmegaT = 9.2335;

double springValue(double omegaT) {
    return 1 - (1 + omegaT) * std::exp(-omegaT);
}

// Dividing by the value at the end of the duration makes the curve finish at exactly 1 instead of
// about 0.999.
qreal criticallyDampedSpring(qreal progress) {
    if (progress <= 0) {
        return 0;
    }
    if (progress >= 1) {
        return 1;
    }
    return springValue(kSettledOmegaT * progress) / springValue(kSettledOmegaT);
}

// Built on first use and returned by reference, so the setter and the reader share one function.
std::function<bool()>& reduceMotionSource() {
    static std::function<bool()> source;
    return source;
}

}  // namespace

// The response must be above zero. For 0.3 s omega is about 20.94, and 9.2335 / 20.94 s gives a
// duration of 441 ms.
QVAnimation QVMotion::spring(double responseSeconds) {
    QVAnimation animation;
    animation.curve.setCustomType(&criticallyDampedSpring);
    const double omega = 2 * std::numbers::pi / responseSeconds;
    animation.durationMs = static_cast<int>(std::lround(kSettledOmegaT / omega * 1000));
    return animation;
}

const QVAnimation& QVMotion::press() {
    static const QVAnimation animation = spring(0.15);
    return animation;
}

const QVAnimation& QVMotion::state() {
    static const QVAnimation animation = spring(0.3);
    return animation;
}

const QVAnimation& QVMotion::reveal() {
    static const QVAnimation animation = [] {
        QVAnimation value;
        value.curve = QEasingCurve(QEasingCurve::BezierSpline);
        // The spline has to end at 1, 1 for the animation to arrive at its end value.
        value.curve.addCubicBezierSegment(QPointF(0.22, 0.8), QPointF(0.24, 1), QPointF(1, 1));
        value.durationMs = 900;
        return value;
    }();
    return animation;
}

QVariantAnimation* QVMotion::animate(QObject* owner, double from, double to,
                                     const QVAnimation& animation,
                                     std::function<void(double)> step) {
    auto* running = new QVariantAnimation(owner);
    running->setStartValue(from);
    running->setEndValue(to);
    running->setDuration(animation.durationMs);
    running->setEasingCurve(animation.curve);
    // With the owner as context as well as parent, no step runs after the owner is gone.
    QObject::connect(running, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    // The animation deletes itself when it stops, so a caller must not use the returned pointer
    // beyond that.
    running->start(QAbstractAnimation::DeleteWhenStopped);
    return running;
}

bool QVMotion::reduceMotion() {
    if (const auto& source = reduceMotionSource()) {
        return source();
    }
    // Without a source the stored setting decides, and an unset one means motion is not reduced.
    return diskcore::DefaultsStore::standard().boolValue(kReduceMotionKey).value_or(false);
}

// An empty function removes the source and brings the stored setting back.
void QVMotion::setReduceMotionSource(std::function<bool()> source) {
    reduceMotionSource() = std::move(source);
}

}  // namespace quovary
