// SPDX-License-Identifier: MIT
// Text drawn by a list delegate: two lines centred in a row, and the
// monospaced face of figures.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace zizarer {

// One line: its text, face, colour and where a text too long is cut.
struct RowTextLine {
    QString text;
    QFont font;
    QColor colour;
    Qt::TextElideMode elide = Qt::ElideRight;
};

// Draws `first` over `second`, `gap` points apart, the pair centred
// vertically in `area`, aligned as `horizontal` says (leading by default),
// each cut to the area's width.
void drawTwoLines(QPainter* painter, const QRect& area, const RowTextLine& first, const RowTextLine& second,
                  int gap = 4, Qt::Alignment horizontal = Qt::AlignLeft);

// The palette's monospaced face (Geist Mono) at `size` points.
QFont monoFont(double size);

}  // namespace zizarer
