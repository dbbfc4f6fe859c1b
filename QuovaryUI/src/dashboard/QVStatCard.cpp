// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVStatCard.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "../footer/QVTextLook.h"
#include "quovaryui/components/QVShapes.h"
#include "quovaryui/dashboard/QVSparkline.h"
#include "quovaryui/dashboard/QVTabularDigits.h"
#include "quovaryui/text/QVFontWeight.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {
namespace {

// Builds a dashboard card from a label, a large figure and, when given, a change pill, a trend
// line and a hint. The pill, the figure and the trend line read the palette as they paint, while
// the plain labels have their font and colour set again by the card on each theme event. The
// figure shrinks to the width it is given, and is shortened if that is not enough, without
// changing the height it asks for. The card's texts are also joined into one accessible name.
QFont pillFont(const QVPalette& palette) {
    return QVFonts::font(palette.monoFont, 11, std::nullopt, false, QFont::Monospace);
}

QFont figureFont(const QVPalette& palette, double size) {
    return QVFonts::font(palette.displayFont, size, qvFontWeight(palette.displayWeight), false,
                         QVFonts::styleHint(palette.displaySerif));
}

// Letter spacing grows with the font size, so it has to be worked out for the size in use and
// passed alike to measuring, shortening and drawing; otherwise the text would not take the width
// it was fitted to.
double figureTracking(const QVPalette& palette, double size) {
    return size * palette.displayTracking * 0.6;
}

}  // namespace

// --- QVDeltaPill ---

QVDeltaPill::QVDeltaPill(QVDelta delta, QWidget* parent)
    : QWidget(parent), m_delta(std::move(delta)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor QVDeltaPill::ink(const QVPalette& palette, const QVDelta& delta) {
    switch (delta.tone()) {
        case QVDelta::Tone::success:
            return palette.success;
        case QVDelta::Tone::destructive:
            return palette.destructive;
        case QVDelta::Tone::muted:
            // Leaves the switch for the muted colour returned below it.
            break;
    }
    return palette.mutedForeground;
}

QColor QVDeltaPill::fill(const QVPalette& palette, const QVDelta& delta) {
    // The coloured tones use their own ink at 14% as background; muted has a palette colour for
    // it.
    return delta.tone() == QVDelta::Tone::muted ? palette.muted
                                                : qvOpacity(ink(palette, delta), 0.14);
}

QSize QVDeltaPill::sizeHint() const {
    const QFont font = pillFont(QVTheme::paletteOf(this));
    // The 12 is 6 on the left and right, the 4 is 2 above and below. paintEvent() starts the text
    // at the same 6 and 2, so these numbers must change together.
    return {static_cast<int>(std::ceil(QVTabularDigits::width(m_delta.text(), font) + 12)),
            static_cast<int>(std::ceil(QFontMetricsF(font).height() + 4))};
}

bool QVDeltaPill::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void QVDeltaPill::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(QVShapes::continuousRoundedRect(QRectF(rect()), 6), fill(palette, m_delta));
    const QFont font = pillFont(palette);
    painter.setPen(ink(palette, m_delta));
    QVTabularDigits::draw(painter, QPointF(6, 2 + QFontMetricsF(font).ascent()), m_delta.text(),
                          font);
}

// --- QVStatFigure ---

QVStatFigure::QVStatFigure(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Returns the font size to use and the text to show at that size. The size stays between kSize *
// kSmallest and kSize.
std::pair<double, QString> QVStatFigure::fit(const QVPalette& palette, const QString& text,
                                             double available) {
    const double natural =
        QVTabularDigits::width(text, figureFont(palette, kSize), figureTracking(palette, kSize));
    double size = kSize;
    if (natural > available && natural > 0) {
        // A first guess by proportion, rounded down to a tenth: a text 200 wide in a space of 150
        // starts from three quarters of kSize. The check for a positive width above keeps the
        // division valid.
        size = std::max(kSize * kSmallest, std::floor(kSize * available / natural * 10) / 10);
    }
    // Widths do not scale exactly with the size: step down until it fits.
    while (size > kSize * kSmallest &&
           QVTabularDigits::width(text, figureFont(palette, size),
                                  figureTracking(palette, size)) > available) {
        // The max lands exactly on the smallest size, which ends the loop even when the text is
        // still too wide.
        size = std::max(kSize * kSmallest, size - 0.5);
    }
    // Text that does not fit at the smallest size is shortened here, measured with the same font
    // and spacing it will be drawn with.
    return {size, QVTabularDigits::elided(text, figureFont(palette, size), available,
                                          figureTracking(palette, size))};
}

QSize QVStatFigure::sizeHint() const {
    const QVPalette& palette = QVTheme::paletteOf(this);
    const QFont font = figureFont(palette, kSize);
    // Asks for the unshrunk width, so the figure gives way only when the layout has less room.
    return {static_cast<int>(
                std::ceil(QVTabularDigits::width(m_text, font, figureTracking(palette, kSize)))),
            static_cast<int>(std::ceil(QFontMetricsF(font).height()))};
}

QSize QVStatFigure::minimumSizeHint() const {
    // The small width lets a layout squeeze the figure, which then shrinks its text; the height
    // stays that of the full size, so cards in a row keep equal figure lines.
    return {40, sizeHint().height()};
}

bool QVStatFigure::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void QVStatFigure::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    // Fitted on every paint against the current width, so a resize needs no handling of its own.
    const auto [size, shown] = fit(palette, m_text, width());
    const QFont font = figureFont(palette, size);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(palette.foreground);
    // Baseline where the full-size figure would have it, so a shrunk one
    // stays on the same line.
    const double baseline = QFontMetricsF(figureFont(palette, kSize)).ascent();
    QVTabularDigits::draw(painter, QPointF(0, baseline), shown, font,
                          figureTracking(palette, size));
}

// --- QVStatCard ---

QVStatCard::QVStatCard(const QString& label, const QString& value, std::optional<QVDelta> delta,
                       std::optional<std::vector<double>> trend, std::optional<QString> hint,
                       QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label)), m_figure(new QVStatFigure(value)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    // Plain text keeps characters such as < in a label from being read as markup.
    m_label->setTextFormat(Qt::PlainText);
    top->addWidget(m_label, 1);
    top->addSpacing(8);
    // Gathers the texts in reading order: label, change, value, hint. A card with label Orders,
    // value 120 and nothing else is announced as "Orders, 120"; the trend line adds no words.
    QStringList spoken{label};
    if (delta) {
        m_pill = new QVDeltaPill(*delta);
        top->addWidget(m_pill, 0, Qt::AlignVCenter);
        spoken.append(delta->text());
    }
    column->addLayout(top);
    column->addWidget(m_figure);
    spoken.append(value);
    if (trend) {
        // A trend that is present but empty still takes up its row; the line just paints nothing.
        m_trend = new QVSparkline(*trend, std::nullopt, 36);
        column->addSpacing(4);
        column->addWidget(m_trend);
    }
    if (hint) {
        m_hint = new QLabel(*hint);
        m_hint->setTextFormat(Qt::PlainText);
        m_hint->setWordWrap(true);
        column->addWidget(m_hint);
        spoken.append(*hint);
    }
    // Takes the spare height when the card is taller than its content, so the rows stay together
    // at the top.
    column->addStretch(1);
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    // Comes last because it styles the hint label, which has to exist by then if there is one.
    restyle();
}

bool QVStatCard::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QWidget::event(event);
}

void QVStatCard::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    qvSetTextLook(m_label, QVFonts::font(palette.sansFont, 13, std::nullopt, false),
                  palette.mutedForeground);
    if (m_hint) {
        qvSetTextLook(m_hint, QVFonts::font(palette.sansFont, 12, std::nullopt, false),
                      palette.mutedForeground);
    }
    // The card's own fill and border also come from the palette, so they are repainted along with
    // the labels.
    update();
}

void QVStatCard::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the outline in by half its pen width, so the border lies fully inside the widget
    // instead of losing its outer half at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = QVShapes::continuousRoundedRect(box, palette.radius + 4);
    painter.fillPath(shape, palette.card);
    painter.setPen(QPen(palette.border, 1));
    painter.drawPath(shape);
}

}  // namespace quovary
