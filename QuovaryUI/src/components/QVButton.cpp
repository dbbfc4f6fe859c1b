// SPDX-License-Identifier: MIT
#include "quovaryui/components/QVButton.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

#include "quovaryui/components/QVShapes.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/motion/QVMotion.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// A capsule-shaped push button that takes its colours, font and label case from the palette of its
// window each time it measures or paints. The size policy is fixed, so the size hint decides the
// button's size in a layout, and whatever changes the label's look must call updateGeometry() as
// well as update(). Qt's pressed and released signals lead to one animated progress value, 0 at
// rest and 1 when held down, from which painting derives scale and opacity. A separate flag
// records whether focus came from the keyboard and decides if the focus ring shows.
QVButton::QVButton(const QString& text, QVButtonStyle::Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind) {
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::pressed, this, &QVButton::followPressedState);
    connect(this, &QAbstractButton::released, this, &QVButton::followPressedState);
}

QVButton* QVButton::qvBrand(const QString& text, QWidget* parent) {
    return new QVButton(text, QVButtonStyle::Kind::brand, parent);
}
QVButton* QVButton::qvSolid(const QString& text, QWidget* parent) {
    return new QVButton(text, QVButtonStyle::Kind::solid, parent);
}
QVButton* QVButton::qvOutline(const QString& text, QWidget* parent) {
    return new QVButton(text, QVButtonStyle::Kind::outline, parent);
}
QVButton* QVButton::qvLink(const QString& text, QWidget* parent) {
    return new QVButton(text, QVButtonStyle::Kind::link, parent);
}

// The kind decides the padding and minimum height as well as the colours, so the layout has to
// measure again, not just repaint.
void QVButton::setKind(QVButtonStyle::Kind kind) {
    m_kind = kind;
    updateGeometry();
    update();
}

void QVButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

QString QVButton::displayedText() const {
    return QVButtonStyle::labelText(text(), QVTheme::paletteOf(this));
}

QSize QVButton::sizeHint() const {
    const QVPalette& palette = QVTheme::paletteOf(this);
    const QFontMetricsF metrics(QVButtonStyle::labelFont(palette));
    double width = metrics.horizontalAdvance(displayedText());
    if (!m_symbol.isEmpty()) {
        // The symbol takes a square of side kFontSize; the spacing counts only when there is a
        // label to keep apart from it. paintEvent lays the content out by the same sums, so change
        // both together.
        width += QVButtonStyle::kFontSize + (text().isEmpty() ? 0 : QVButtonStyle::kSymbolSpacing);
    }
    width += 2 * QVButtonStyle::horizontalPadding(m_kind);
    const double height = std::max(QVButtonStyle::minimumHeight(m_kind), metrics.lineSpacing());
    // Rounded up, so that a content width of 80.2 asks for 81 pixels and the label is not cut.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize QVButton::minimumSizeHint() const {
    return sizeHint();
}

// A new palette can change the label's font and case, and with them the width. The event still
// goes on to the base class.
bool QVButton::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        updateGeometry();
        update();
    }
    return QAbstractButton::event(event);
}

bool QVButton::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel against the capsule, so clicks in the cut-off corners miss.
    // The full frame counts even while the button is drawn shrunk.
    return QVShapes::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void QVButton::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void QVButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void QVButton::followPressedState() {
    const bool down = isDown();
    // Makes repeated calls harmless: paintEvent calls this on every frame of the animation, which
    // must not restart it.
    if (down == m_shownDown) {
        return;
    }
    m_shownDown = down;
    if (m_animation) {
        // Two running animations would both write m_progress. The new one starts from the value
        // reached so far, so a quick release does not jump.
        m_animation->stop();
    }
    m_animation = QVMotion::animate(this, m_progress, down ? 1.0 : 0.0, QVMotion::press(),
                                    [this](double value) {
                                        m_progress = value;
                                        update();
                                    });
}

void QVButton::paintEvent(QPaintEvent*) {
    followPressedState();  // also catches setDown() from code
    const QVPalette& palette = QVTheme::paletteOf(this);
    const QVButtonStyle::Colors colors = QVButtonStyle::colors(m_kind, palette);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    const double scale = 1 - (1 - QVButtonStyle::kPressedScale) * m_progress;
    double opacity = 1 - (1 - QVButtonStyle::kPressedOpacity) * m_progress;
    if (!isEnabled()) {
        opacity *= 0.5;
    }
    painter.setOpacity(opacity);
    // Moves the origin to the centre and back around the scaling, so the button shrinks towards
    // its middle rather than its top left corner.
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());

    const QPainterPath capsule = QVShapes::capsule(frame);
    if (colors.fill) {
        painter.fillPath(capsule, *colors.fill);
    }

    const QFont font = QVButtonStyle::labelFont(palette);
    const QFontMetricsF metrics(font);
    const QString label = displayedText();
    const double symbolWidth = m_symbol.isEmpty() ? 0 : QVButtonStyle::kFontSize;
    const double gap = (m_symbol.isEmpty() || label.isEmpty()) ? 0 : QVButtonStyle::kSymbolSpacing;
    const double contentWidth = symbolWidth + gap + metrics.horizontalAdvance(label);
    double x = frame.center().x() - contentWidth / 2;
    if (!m_symbol.isEmpty()) {
        const QRectF box(x, frame.center().y() - symbolWidth / 2, symbolWidth, symbolWidth);
        QVIcons::paint(&painter, box, m_symbol, colors.label);
        x += symbolWidth + gap;
    }
    painter.setFont(font);
    painter.setPen(colors.label);
    // Centres the ascent and descent together: with a centre at 20, ascent 12 and descent 4 the
    // baseline is 24 and the text spans 12 to 28.
    const double baseline = frame.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x, baseline), label);

    if (colors.ring) {
        // A pen straddles its path, so half its width inwards keeps the whole ring inside the
        // widget.
        const double inset = QVButtonStyle::kRingWidth / 2;
        QPen pen(*colors.ring, QVButtonStyle::kRingWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(QVShapes::capsule(frame.adjusted(inset, inset, -inset, -inset)));
    }
    if (hasFocus() && m_keyboardFocus) {
        QPen pen(qvOpacity(palette.brand, 0.55), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(QVShapes::capsule(frame.adjusted(1, 1, -1, -1)));
    }
}

}  // namespace quovary
