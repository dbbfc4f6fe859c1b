// SPDX-License-Identifier: MIT
#include "quovaryui/components/QVStatusPill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "quovaryui/components/QVShapes.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Paints a capsule holding a dot and an optional text, coloured by tone. sizeHint() adds up the
// same paddings, dot and gap that paintEvent() places things by, so the two must change together.
// The fixed size policy makes a layout keep to that hint, which is why a new text calls
// updateGeometry() and not just update().
QVStatusPill::QVStatusPill(const QString& text, Tone tone, QWidget* parent)
    : QWidget(parent), m_text(text), m_tone(tone) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QVStatusPill::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

void QVStatusPill::setTone(Tone tone) {
    m_tone = tone;
    // The tone alters colour alone, so the size need not be measured again.
    update();
}

QColor QVStatusPill::tint(Tone tone, const QVPalette& palette) {
    switch (tone) {
        case Tone::neutral:
            return palette.mutedForeground;
        case Tone::success:
            return palette.success;
        case Tone::danger:
            return palette.destructive;
        case Tone::warning:
            return palette.warning;
        case Tone::brand:
            return palette.brand;
    }
    // Reached for a value outside the cases above, which is shown as neutral.
    return palette.mutedForeground;
}

QFont QVStatusPill::textFont(const QVPalette& palette) {
    return QVFonts::font(palette.monoFont, kFontSize, QVFontWeight::medium, false,
                         QFont::Monospace);
}

QSize QVStatusPill::sizeHint() const {
    const QFontMetricsF metrics(textFont(QVTheme::paletteOf(this)));
    double width = 2 * kHorizontalPadding + kDot;
    // The gap belongs to the text: an empty pill is just the dot between its paddings.
    if (!m_text.isEmpty()) {
        width += kSpacing + metrics.horizontalAdvance(m_text);
    }
    const double height = 2 * kVerticalPadding + std::max(kDot, metrics.lineSpacing());
    // Rounded up, so a fractional text width is not cut off.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

bool QVStatusPill::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        // A new theme can bring another mono font, and with it another text width.
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void QVStatusPill::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    const QColor colour = tint(m_tone, palette);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF frame(rect());
    painter.fillPath(QVShapes::capsule(frame), qvOpacity(colour, kFillOpacity));

    const double middle = frame.center().y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(kHorizontalPadding, middle - kDot / 2, kDot, kDot));

    if (!m_text.isEmpty()) {
        const QFont font = textFont(palette);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(colour);
        // Centres the text's ascent and descent on the middle line. With ascent 12 and descent 4
        // the baseline lies 4 below the middle, and the text spans 8 to either side.
        const double baseline = middle + (metrics.ascent() - metrics.descent()) / 2;
        painter.drawText(QPointF(kHorizontalPadding + kDot + kSpacing, baseline), m_text);
    }
}

}  // namespace quovary
