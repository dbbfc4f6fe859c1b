// SPDX-License-Identifier: MIT
// A screenshot inside a drawn, phone-like device frame.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>
#include <optional>

namespace quovary {

// The measures of a frame `width` points wide around a screen of
// `aspectRatio` (width ÷ height of the screen, not of the frame).
struct QVDeviceGeometry {
    double width = 0;
    double height = 0;        // outer height: screen height + 2 × bezel
    double bezel = 0;         // 0.03 × width on every side
    QSizeF screen;            // 0.94 × width wide, that ÷ aspectRatio high
    double bodyRadius = 0;    // 0.135 × width
    double screenRadius = 0;  // 0.115 × screen width
    QSizeF island;            // 0.27 × width by 0.025 × height, a capsule
    double islandTop = 0;     // 0.033 × height below the top
    double borderWidth = 0;   // max(0.003 × width, 0.5), drawn inside the body

    // An all-zero geometry (nothing is drawn) unless the width and the
    // ratio are both positive and finite: a zero, negative, NaN or infinite
    // ratio would otherwise divide the screen height into nonsense.
    static QVDeviceGeometry of(double width, double aspectRatio);
    bool isEmpty() const { return height <= 0; }
};

// The device: a dark bezel (sRGB 13, 10, 8) with a faint white inside
// border, the screenshot scaled to fill the screen (cropped, never
// letterboxed) and clipped to its rounded corners, and a camera island; two
// drop shadows of `shadow` (at 0.75: blur 0.1 × width, 0.16 × width down; at
// 0.5: blur 0.035 × width, 0.05 × width down). The widget reserves room
// around the frame for the shadows; frameRect() is where the frame sits. A
// null screenshot leaves the screen in the bezel colour. One accessible
// element named `label`, or "App screen" without one; the screenshot's
// content is not exposed. GUI thread.
class QVDevice : public QWidget {
    Q_OBJECT

public:
    QVDevice(QImage screen, double width, double aspectRatio, QColor shadow,
             std::optional<QString> label = std::nullopt, QWidget* parent = nullptr);

    // The outer height of a frame of that width: QVDeviceGeometry::of(...)
    // .height, 0 for a ratio or width that is not positive and finite.
    static double height(double width, double aspectRatio);

    const QVDeviceGeometry& geometry() const { return m_geometry; }
    // The frame inside the widget (the rest is room for the shadows).
    QRectF frameRect() const;
    // How far the widget reaches beyond the frame on each side.
    QMarginsF shadowMargins() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QColor bezelColor() { return QColor(13, 10, 8); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_screen;
    QVDeviceGeometry m_geometry;
    QColor m_shadow;
};

}  // namespace quovary
