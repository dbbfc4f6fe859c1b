// SPDX-License-Identifier: MIT
// One graphics effect per kit widget: a soft shadow and a motion transform.
#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainterPath>
#include <memory>
#include <optional>

class QWidget;

namespace quovary {

struct QVShadowPicture;

// A drop shadow of a shape: Gaussian blur with standard deviation `blur`
// points, moved by `offset`, in `color` (its opacity is the shadow's).
struct QVShadow {
    QPainterPath shape;  // in the widget's coordinates
    QColor color;
    double blur = 0;
    QPointF offset;
    bool operator==(const QVShadow& other) const;
};

// Opacity, translation and scale applied to the whole drawn widget. Scale is
// about `anchor` (in the widget's coordinates), then the translation.
struct QVMotionTransform {
    double opacity = 1;
    QPointF translation;
    double scale = 1;
    QPointF anchor;
    bool isIdentity() const;
};

// The effect that draws a widget with a shadow under it and with a motion
// transform. A widget holds one graphics effect at most, so the card's
// shadow and the reveal and zoom controllers share this one. Drawing outside
// the widget's rectangle (the shadow) is clipped only by its parent. The
// blurred shadow image is made once per process for each shape, blur,
// colour and device pixel ratio (QVShadowImages) and kept by the effect; a
// rectangle's shadow, rounded or not, is drawn in slices from the image of a
// shorter rectangle that cards of other sizes share. GUI thread.
class QVLayerEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit QVLayerEffect(QObject* parent = nullptr);
    ~QVLayerEffect() override;

    // The widget's QVLayerEffect, installed when it has no effect. Null when
    // the widget already holds another kind of graphics effect (left alone)
    // or is null.
    static QVLayerEffect* ensure(QWidget* widget);

    void setShadow(std::optional<QVShadow> shadow);
    const std::optional<QVShadow>& shadow() const { return m_shadow; }

    void setMotion(const QVMotionTransform& motion);
    const QVMotionTransform& motion() const { return m_motion; }

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    void drawShadow(QPainter* painter);
    QTransform motionTransform() const;

    std::optional<QVShadow> m_shadow;
    QVMotionTransform m_motion;
    std::unique_ptr<QVShadowPicture> m_shadowPicture;  // null until drawn
    qreal m_shadowRatio = 0;
};

}  // namespace quovary
