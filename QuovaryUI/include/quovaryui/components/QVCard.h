// SPDX-License-Identifier: MIT
// A padded rounded surface in the palette's card colour.
#pragma once

#include <QPointer>
#include <QWidget>

#include "quovaryui/motion/QVLayerEffect.h"
#include "quovaryui/theme/QVPalette.h"

namespace quovary {

// A card: its content padded by `padding` on all four sides, filling the
// width it is offered, on a rounded rectangle (continuous corners, radius =
// the palette's radius + 4) in the card colour, with a 1-point hairline
// border drawn over the content inside the edge, and a shadow (black at 0.3
// on a dark palette, 0.06 on a light one; blur 18, 8 points down) that spills
// outside the card into its parent. The content is not clipped. GUI thread.
class QVCard : public QWidget {
    Q_OBJECT

public:
    // The card takes ownership of `content` (may be null: set it later).
    explicit QVCard(double padding = 20, QWidget* content = nullptr, QWidget* parent = nullptr);

    // Replaces the content; the card owns the new one and deletes the old.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    double padding() const { return m_padding; }
    void setPadding(double padding);

    // The measures of the card's look for a palette.
    static double cornerRadius(const QVPalette& palette) { return palette.radius + 4; }
    static double shadowOpacity(const QVPalette& palette) { return palette.isDark ? 0.3 : 0.06; }
    static constexpr double kShadowBlur = 18;
    static constexpr double kShadowOffsetY = 8;
    static constexpr double kHairlineWidth = 1;

    // The shadow the card draws for a palette and size.
    static QVShadow shadow(const QVPalette& palette, const QSizeF& size);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    class Border;
    void updateShadow();

    double m_padding;
    QPointer<QWidget> m_content;
    Border* m_border = nullptr;
};

}  // namespace quovary
