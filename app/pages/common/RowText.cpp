// SPDX-License-Identifier: MIT
#include "pages/common/RowText.h"

#include <QFontMetrics>
#include <QPainter>

#include "quovaryui/text/QVFonts.h"

namespace zizarer {

// Draws a row's two lines as one vertically centred block and supplies the monospaced font. Line
// heights come from each font's metrics: heights 16 and 14 with gap 4 make 34, so the block starts
// 17 above the centre. A block taller than the area spills over it. The painter keeps the second
// line's font and pen afterwards.
void drawTwoLines(QPainter* painter, const QRect& area, const RowTextLine& first, const RowTextLine& second, int gap,
                  Qt::Alignment horizontal) {
    const QFontMetrics firstMetrics(first.font);
    const QFontMetrics secondMetrics(second.font);
    const int top = area.center().y() - (firstMetrics.height() + gap + secondMetrics.height()) / 2;
    painter->setFont(first.font);
    painter->setPen(first.colour);
    painter->drawText(QRect(area.left(), top, area.width(), firstMetrics.height()), horizontal | Qt::AlignVCenter,
                      firstMetrics.elidedText(first.text, first.elide, area.width()));
    painter->setFont(second.font);
    painter->setPen(second.colour);
    painter->drawText(QRect(area.left(), top + firstMetrics.height() + gap, area.width(), secondMetrics.height()),
                      horizontal | Qt::AlignVCenter, secondMetrics.elidedText(second.text, second.elide, area.width()));
}

QFont monoFont(double size) {
    // The monospace style hint steers the choice of a substitute.
    return quovary::QVFonts::font(QStringLiteral("Geist Mono"), size, std::nullopt, false, QFont::Monospace);
}

}  // namespace zizarer
