// SPDX-License-Identifier: MIT
#include "pages/git/CheckoutPathLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>
#include <algorithm>

#include "pages/common/TextTone.h"

namespace zizarer {

CheckoutPathLabel::CheckoutPathLabel(const QString& path, const QFont& font, QWidget* parent)
    : QLabel(parent), m_path(path) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setWordWrap(true);
    setMinimumWidth(1);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setToolTip(path);
    setAccessibleName(path);
    setTextTone(this, TextTone::ink);
    forget();
    setText(path);
}

std::pair<int, int> CheckoutPathLabel::linesAt(const QString& text, int width) const {
    // As the label's document lays its text out: word wrap (a path breaks
    // after its separators), no margin, lines with their leading.
    QTextLayout layout(text, font(), const_cast<CheckoutPathLabel*>(this));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    int lines = 0;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max(1, width));
        height += line.height();
        ++lines;
    }
    layout.endLayout();
    return {std::max(lines, 1), qCeil(height)};
}

QString CheckoutPathLabel::fitted(int width) const {
    if (width <= 0 || linesAt(m_path, width).first <= kMostLines) {
        return m_path;
    }
    // The longest middle-shortened path that still fits in two lines: lines
    // break at separators and may end short of the edge, so the width the
    // shortened text may take is searched for, between one line and two.
    const QFontMetrics metrics(font(), const_cast<CheckoutPathLabel*>(this));
    QString best = metrics.elidedText(m_path, Qt::ElideMiddle, width);
    int low = width + 1;
    int high = kMostLines * width;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const QString shortened = metrics.elidedText(m_path, Qt::ElideMiddle, middle);
        if (linesAt(shortened, width).first <= kMostLines) {
            best = shortened;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

int CheckoutPathLabel::heightForWidth(int width) const {
    for (const auto& [asked, height] : m_heights) {
        if (asked == width) {
            return height;
        }
    }
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const int height = linesAt(fitted(inner), inner).second + margins.top() + margins.bottom();
    m_heights[m_nextHeight] = {width, height};
    m_nextHeight = (m_nextHeight + 1) % m_heights.size();
    return height;
}

QSize CheckoutPathLabel::sizeHint() const {
    if (m_naturalWidth < 0) {
        // As QLabel's hint for a wrapped text: its width on one line, at
        // most about 80 characters.
        const QFontMetrics metrics(font(), const_cast<CheckoutPathLabel*>(this));
        const QMargins margins = contentsMargins();
        m_naturalWidth = std::min(qCeil(metrics.horizontalAdvance(m_path)) + 1, 80 * metrics.averageCharWidth()) +
                         margins.left() + margins.right();
    }
    return {m_naturalWidth, heightForWidth(m_naturalWidth)};
}

QSize CheckoutPathLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {1, linesAt(QStringLiteral("/"), 1).second + margins.top() + margins.bottom()};
}

void CheckoutPathLabel::resizeEvent(QResizeEvent* event) {
    const QMargins margins = contentsMargins();
    const QString shown = fitted(event->size().width() - margins.left() - margins.right());
    if (shown != text()) {
        setText(shown);
    }
    QLabel::resizeEvent(event);
}

void CheckoutPathLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
        forget();
        updateGeometry();
    }
    QLabel::changeEvent(event);
}

void CheckoutPathLabel::forget() {
    m_heights.fill({-1, 0});
    m_nextHeight = 0;
    m_naturalWidth = -1;
}

}  // namespace zizarer
