// SPDX-License-Identifier: MIT
// Figures whose digits line up: every digit set in the width of the font's
// widest digit, the way a font's tabular figures would.
#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace quovary {

class QVTabularDigits {
public:
    // The widest advance of "0" … "9" in `font`.
    static double digitWidth(const QFont& font);
    // The advance of `text` with each ASCII digit taking digitWidth and every
    // other character its own advance; `tracking` points added after each
    // character.
    static double width(const QString& text, const QFont& font, double tracking = 0);
    // Draws `text` from `baseline` (left end), each digit centred in its
    // cell. Uses the painter's pen.
    static void draw(QPainter& painter, QPointF baseline, const QString& text, const QFont& font,
                     double tracking = 0);
    // The longest prefix of `text` that, followed by "…", fits `available`;
    // `text` itself when it fits.
    static QString elided(const QString& text, const QFont& font, double available,
                          double tracking = 0);
};

}  // namespace quovary
