// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVTextView.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Base widget that shows a text block filled in by its subclass. Changes only mark the view dirty
// through invalidateText; block() calls buildBlock when the view is dirty or the theme has
// changed, and size hints, heights and painting all go through it. Height-for-width is switched on
// because wrapped text grows taller as the widget gets narrower.
QVTextView::QVTextView(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

const QVTextBlock& QVTextView::block() const {
    const QVTheme* theme = QVTheme::of(this);
    const quint64 generation = QVTheme::generation();
    // The theme pointer catches a move under another themed root, the generation a palette change
    // within the same theme.
    if (m_dirty || theme != m_builtTheme || generation != m_builtGeneration) {
        buildBlock(QVTheme::paletteOf(this), m_block);
        // Set after buildBlock, so the view's alignment wins over one the subclass may have put on
        // the block.
        m_block.setLineAlignment(m_alignment);
        m_builtTheme = theme;
        m_builtGeneration = generation;
        m_dirty = false;
    }
    return m_block;
}

QString QVTextView::displayedText() const {
    return block().text();
}

int QVTextView::heightForWidth(int width) const {
    // Layouts may offer more than the widget's maximum width.
    width = std::clamp(width, 1, maximumWidth());
    // Rounded up, so a height of 40.2 takes 41 pixels and the last line is not cut.
    return static_cast<int>(std::ceil(block().heightForWidth(width)));
}

QSize QVTextView::sizeHint() const {
    const QSizeF natural = block().naturalSize();
    return {static_cast<int>(std::ceil(natural.width())),
            static_cast<int>(std::ceil(natural.height()))};
}

QSize QVTextView::minimumSizeHint() const {
    const QSize natural = sizeHint();
    const int width =
        std::min(natural.width(), static_cast<int>(std::ceil(block().minimumWidth())));
    return {width, natural.height()};
}

void QVTextView::setLineAlignment(Qt::Alignment alignment) {
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    invalidateText();
}

void QVTextView::invalidateText() {
    m_dirty = true;
    // Tells the parent layout to ask for the size again; update() alone would repaint at the old
    // size.
    updateGeometry();
    update();
}

bool QVTextView::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        invalidateText();
    }
    return QWidget::event(event);
}

void QVTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    block().draw(&painter, QPointF(0, 0), width());
}

}  // namespace quovary
