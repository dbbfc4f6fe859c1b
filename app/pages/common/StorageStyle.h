// SPDX-License-Identifier: MIT
// The application's widget style: the platform's style with thin scroll
// bars whose only part is a soft rounded handle in the brand colour.
#pragma once

#include <QProxyStyle>

namespace zizarer {

class StorageStyle : public QProxyStyle {
    Q_OBJECT

public:
    StorageStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    // Check boxes: a rounded mint outline, filled with a dark check when on.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace zizarer
