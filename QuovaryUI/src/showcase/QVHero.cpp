// SPDX-License-Identifier: MIT
#include "quovaryui/showcase/QVHero.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "quovaryui/showcase/QVCaption.h"
#include "quovaryui/showcase/QVDevice.h"
#include "quovaryui/theme/QVPalette.h"
#include "showcase/QVFillImage.h"
#include "showcase/QVGalleryHeader.h"

namespace quovary {
namespace {

// The stage: the backdrop and the device, cut at the bottom edge. It starts
// `gap` points above the stage proper, so that the device's shadow may rise
// into the gap uncut, as the text above is never covered by it.
class Stage : public QWidget {
public:
    // Takes both widgets as children, so the stage owns them, and lowers the backdrop so that the
    // device is drawn over it.
    Stage(QVDevice* device, QVFillImage* backdrop, double gap)
        : m_device(device), m_backdrop(backdrop), m_gap(gap) {
        device->setParent(this);
        backdrop->setParent(this);
        backdrop->lower();
        const double h = device->geometry().height;
        // Only nine tenths of the device's height fit below the gap; the rest is cut off. With a
        // gap of 30 and a device 600 high, the stage is 570 high.
        setFixedHeight(static_cast<int>(std::lround(gap + 0.9 * h)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {m_device->sizeHint().width(), height()}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const double h = m_device->geometry().height;
        // The backdrop begins about a quarter of the way down the device and runs to the stage's
        // bottom. With the same 30 and 600 it starts at 186 and is 384 high.
        const int backdropTop = static_cast<int>(std::lround(m_gap + 0.26 * h));
        m_backdrop->setGeometry(0, backdropTop, width(), std::max(0, height() - backdropTop));
        const QRectF frame = m_device->frameRect();
        const QSize size = m_device->sizeHint();
        // The frame lies at an offset inside the device widget, so that offset is taken off to
        // centre the frame itself and set its top at the gap. In a stage 800 wide, a frame 300
        // wide that starts 40 inside the widget gives x = 250 - 40 = 210.
        m_device->setGeometry(
            static_cast<int>(std::lround((width() - frame.width()) / 2 - frame.left())),
            static_cast<int>(std::lround(m_gap - frame.top())), size.width(), size.height());
    }

private:
    QVDevice* m_device;
    QVFillImage* m_backdrop;
    double m_gap;
};

}  // namespace

QVHero::QVHero(QVGalleryTitle title, std::optional<QString> note, QVGalleryScreen screen,
               std::optional<QImage> backdrop, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kTop, 0, 0);
    column->setSpacing(0);

    auto* text = new QWidget;
    auto* words = new QVBoxLayout(text);
    words->setContentsMargins(24, 0, 24, 0);
    words->setSpacing(0);
    auto* header = new QVGalleryHeader(title.eyebrow, title.title, title.accent, title.lede,
                                       title.size, QVHorizontalAlignment::center);
    words->addWidget(header);
    // The row is made even when there are no actions; its top margin then still adds space below
    // the header.
    m_actions = new QWidget;
    auto* row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, kActionsGap, 0, 0);
    row->setSpacing(14);
    // This stretch and the equal one after the loop keep the actions centred as a group.
    row->addStretch(1);
    for (QWidget* action : actions) {
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    words->addWidget(m_actions);
    if (note) {
        auto* view = new QVNote(*note);
        view->setLineAlignment(Qt::AlignHCenter);
        m_note = view;
        words->addSpacing(kNoteGap);
        words->addWidget(view);
    }
    column->addWidget(text);

    m_device =
        new QVDevice(std::move(screen.screen), screen.deviceWidth, screen.aspectRatio,
                     qvColor(40 / 255.0, 20 / 255.0, 10 / 255.0, 0.42), std::move(screen.label));
    // Without a backdrop a null image is passed, which QVFillImage shows as its gradient.
    m_stage = new Stage(m_device, new QVFillImage(backdrop.value_or(QImage())), kStageGap);
    column->addWidget(m_stage);
    // Takes up any spare height, so the stage stays directly under the text when the hero is
    // taller than its content.
    column->addStretch(1);
}

}  // namespace quovary
