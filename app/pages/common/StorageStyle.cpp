// SPDX-License-Identifier: MIT
#include "pages/common/StorageStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include "pages/common/AppColors.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {

// Wraps Fusion, which the proxy owns, and replaces only the look of check box indicators and
// scroll bars; other requests go on to the base style. The scroll bar metrics and the drawing
// belong together, since the handle's rectangle is worked out from them before it is painted.
// Colours are fetched on each paint, so a changed colour shows at the next repaint.
StorageStyle::StorageStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int StorageStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return 9;
    // The shortest handle: a page of 100 in a range of 9900 on a 400 pixel groove would get 4
    // pixels, and gets 28.
    case PM_ScrollBarSliderMin:
        return 28;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int StorageStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
    // Transient bars float over the content and fade away; 0 keeps them visible in space of their
    // own.
    if (hint == SH_ScrollBar_Transient) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void StorageStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool on = option->state & State_On;
    const bool enabled = option->state & State_Enabled;
    QColor mint = AppColors::mint();
    if (!enabled) {
        mint.setAlphaF(0.4);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so half of its 1.5 width falls outside the box; the inset
    // keeps that half within the option's rectangle. A 16 pixel indicator gives a 13 pixel box.
    const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    painter->setPen(QPen(mint, 1.5));
    painter->setBrush(on ? mint : Qt::transparent);
    painter->drawRoundedRect(box, 3, 3);
    if (on) {
        QPen check(AppColors::canvas(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(check);
        // Fractions of the box, so the tick scales with it: for a 13 pixel box starting at 1.5 it
        // runs from about (4.8, 8) down to (7.1, 10.9) and up to (11.6, 5.1).
        const QPointF points[] = {{box.left() + box.width() * 0.25, box.center().y()},
                                  {box.left() + box.width() * 0.43, box.bottom() - box.height() * 0.28},
                                  {box.right() - box.width() * 0.22, box.top() + box.height() * 0.28}};
        painter->drawPolyline(points, 3);
    }
    if (option->state & State_HasFocus) {
        painter->setPen(QPen(mint, 1));
        // Without this the ring would be filled and cover the box and its tick.
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0, 0, -0.5, -0.5), 4, 4);
    }
    painter->restore();
}

void StorageStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar) {
        return;
    }
    const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    // Equal limits mean there is nothing to scroll, so the bar stays blank. Groove and arrows are
    // not painted in either case.
    if (handle.isEmpty() || bar->minimum == bar->maximum) {
        return;
    }
    // True while the handle itself is held down; hovering alone keeps the fainter colour.
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(quovary::qvOpacity(AppColors::mint(), active ? 0.6 : 0.35));
    painter->drawRoundedRect(QRectF(handle).adjusted(2, 2, -2, -2), 3, 3);
    painter->restore();
}

}  // namespace zizarer
