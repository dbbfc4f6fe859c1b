// SPDX-License-Identifier: MIT
#include "quovaryui/showcase/QVShowcase.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <cmath>

#include "quovaryui/motion/QVZoom.h"
#include "quovaryui/showcase/QVCaption.h"
#include "quovaryui/showcase/QVDevice.h"
#include "quovaryui/showcase/QVGalleryPalettes.h"
#include "quovaryui/theme/QVTheme.h"
#include "showcase/QVGalleryHeader.h"

namespace quovary {
namespace {

// The glow plate; places the device 0.1 × H above its top and clips it.
class Plate : public QWidget {
public:
    // Takes the device as a child, so the plate's edges clip it. A negative plate height counts as
    // 0.
    Plate(QVDevice* device, double plateHeight) : m_device(device) {
        device->setParent(this);
        setFixedHeight(static_cast<int>(std::lround(std::max(0.0, plateHeight))));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {m_device->sizeHint().width(), height()}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QRectF frame = m_device->frameRect();
        const QSize size = m_device->sizeHint();
        // For a device 600 high the lift is 60, so the frame's top lands at y = -60 and its upper
        // tenth is cut off by the plate. As x and y are corrected by the frame's offset, it is the
        // frame that is centred, not the larger widget around it.
        const double lift = 0.1 * m_device->geometry().height;
        m_device->setGeometry(
            static_cast<int>(std::lround((width() - frame.width()) / 2 - frame.left())),
            static_cast<int>(std::lround(-lift - frame.top())), size.width(), size.height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The glow is centred across the plate but sits above its middle, at 0.4 of the height.
        // Its radius follows the height alone, so on a wide plate the area beyond the radius is
        // filled with the outer colour.
        QRadialGradient glow(QPointF(0.5 * width(), 0.4 * height()),
                             QVShowcase::glowRadius(height()));
        glow.setColorAt(0, qvColor(0.227, 0.165, 0.122));
        glow.setColorAt(1, qvColor(0.09, 0.067, 0.051));
        painter.fillRect(rect(), glow);
    }

private:
    QVDevice* m_device;
};

}  // namespace

// Stacks the header, the plate with the device and the optional captions. The device is made
// without a parent and handed to the plate, which takes it over.
QVShowcase::QVShowcase(QVGalleryTitle title, QVGalleryScreen screen,
                       std::optional<QString> captionLead, std::optional<QString> caption,
                       std::optional<QString> note, double plateHeight, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 96, 0, 72);
    column->setSpacing(0);
    auto* header = new QVGalleryHeader(title.eyebrow, title.title, title.accent, title.lede,
                                       title.size, QVHorizontalAlignment::center);
    auto* headerBox = new QWidget;
    auto* padded = new QVBoxLayout(headerBox);
    // The side margins belong to this inner box and not to the main column, so the plate below can
    // still span the full width.
    padded->setContentsMargins(24, 0, 24, 0);
    padded->addWidget(header);
    column->addWidget(headerBox);

    m_device = new QVDevice(std::move(screen.screen), screen.deviceWidth, screen.aspectRatio,
                            qvColor(0, 0, 0, 0.6), std::move(screen.label));
    m_plate = new Plate(m_device, plateHeight);
    column->addSpacing(64);
    column->addWidget(m_plate);
    qvZoom(m_device);

    // A lead counts only together with a caption: given alone, or with just a note, it is not
    // shown.
    if (caption || note) {
        m_captions = new QWidget;
        auto* lines = new QVBoxLayout(m_captions);
        lines->setContentsMargins(24, 18, 24, 0);
        lines->setSpacing(6);
        if (caption) {
            lines->addWidget(new QVCaption(captionLead, *caption));
        }
        if (note) {
            lines->addWidget(new QVNote(*note));
        }
        column->addWidget(m_captions);
    }
    qvThemeDerived(this, &qvShowcase);
}

// Derives the palette again on a theme event, so the showcase follows a change in the theme above
// it and does not keep the colours it was built with.
bool QVShowcase::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        qvThemeDerived(this, &qvShowcase);
    }
    return QWidget::event(event);
}

}  // namespace quovary
