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

const CheckoutPathLabel::Fit& CheckoutPathLabel::fitAt(int width) const {
    for (const Fit& fit : m_fits) {
        if (fit.width == width) {
            return fit;
        }
    }
    if (m_oneLineWidth < 0) {
        QTextLayout layout(m_path, font(), const_cast<CheckoutPathLabel*>(this));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(1e7);
        }
        m_oneLineWidth = line.isValid() ? qCeil(line.naturalTextWidth()) : 0;
        m_oneLineHeight = line.isValid() ? qCeil(line.height()) : 0;
        layout.endLayout();
    }
    Fit fit{width, m_path, m_oneLineHeight};
    // A width that holds the path on one line needs no layout of its own.
    if (width > 0 && width < m_oneLineWidth) {
        const auto [lines, height] = linesAt(m_path, width);
        fit.height = height;
        if (lines > kMostLines) {
            // The longest middle-shortened path that still fits in two
            // lines: lines break at separators and may end short of the
            // edge, so the width the shortened text may take is searched
            // for, between one line and two.
            const QFontMetrics metrics(font(), const_cast<CheckoutPathLabel*>(this));
            fit.shown = metrics.elidedText(m_path, Qt::ElideMiddle, width);
            fit.height = linesAt(fit.shown, width).second;
            int low = width + 1;
            int high = kMostLines * width;
            while (low <= high) {
                const int middle = low + (high - low) / 2;
                const QString shortened = metrics.elidedText(m_path, Qt::ElideMiddle, middle);
                const auto [shortenedLines, shortenedHeight] = linesAt(shortened, width);
                if (shortenedLines <= kMostLines) {
                    fit.shown = shortened;
                    fit.height = shortenedHeight;
                    low = middle + 1;
                } else {
                    high = middle - 1;
                }
            }
        }
    }
    Fit& kept = m_fits[m_nextFit];
    m_nextFit = (m_nextFit + 1) % m_fits.size();
    kept = std::move(fit);
    return kept;
}

QString CheckoutPathLabel::fitted(int width) const {
    return fitAt(width).shown;
}

int CheckoutPathLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return fitAt(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
}

QSize CheckoutPathLabel::sizeHint() const {
    // As QLabel's hint for a wrapped text: its width on one line, at most
    // about 80 characters.
    const QMargins margins = contentsMargins();
    fitAt(0);
    const int width = std::min(m_oneLineWidth + 1, 80 * QFontMetrics(font()).averageCharWidth()) + margins.left() +
                      margins.right();
    return {width, heightForWidth(width)};
}

QSize CheckoutPathLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {1, fitAt(0).height + margins.top() + margins.bottom()};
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
    m_oneLineWidth = -1;
    m_oneLineHeight = 0;
    m_fits.fill(Fit{});
    m_nextFit = 0;
}

}  // namespace zizarer
