// SPDX-License-Identifier: MIT
// A backdrop that fills its space with an image or a brand gradient.
#pragma once

#include <QImage>
#include <QWidget>

namespace quovary {

// The image scaled to fill the widget, centred and cropped (never
// letterboxed); a null image shows a gradient from brandSoft at the top to
// brand at 0.85 at the bottom. Hidden from accessibility. GUI thread.
class QVFillImage : public QWidget {
    Q_OBJECT

public:
    explicit QVFillImage(QImage image, QWidget* parent = nullptr);

    // Where `image` is drawn to fill `box`: centred, covering it.
    static QRectF fillRect(const QSizeF& image, const QRectF& box);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

}  // namespace quovary
