// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVTabularDigits.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace quovary {
namespace {

// Measures, draws and shortens text whose ASCII digits take equal room in the given font, so that
// a changing number does not shift its neighbours. Text is first split into clusters; a digit then
// gets the advance of the widest digit, and other clusters keep their own. Measuring and drawing
// follow the same steps, so a caller can place text by its measured width, and shortening tests
// its candidates with that same measure.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The text in user-perceived characters, so that a surrogate pair or a
// combining mark is never drawn apart.
QStringList clusters(const QString& text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // For empty text the first call already returns -1, so the list stays empty.
    while (finder.toNextBoundary() != -1) {
        parts.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return parts;
}

}  // namespace

double QVTabularDigits::digitWidth(const QFont& font) {
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c) {
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    }
    return widest;
}

double QVTabularDigits::width(const QString& text, const QFont& font, double tracking) {
    const QFontMetricsF metrics(font);
    const double digit = digitWidth(font);
    double total = 0;
    for (const QString& part : clusters(text)) {
        const bool isDigit = part.size() == 1 && isAsciiDigit(part[0]);
        // Tracking follows the last cluster too: with digits of 8, a colon of 4 and tracking 1,
        // "1:2" measures 9 + 5 + 9 = 23.
        total += (isDigit ? digit : metrics.horizontalAdvance(part)) + tracking;
    }
    return total;
}

void QVTabularDigits::draw(QPainter& painter, QPointF baseline, const QString& text,
                           const QFont& font, double tracking) {
    const QFontMetricsF metrics(font);
    const double digit = digitWidth(font);
    painter.save();
    painter.setFont(font);
    double x = baseline.x();
    for (const QString& part : clusters(text)) {
        const double advance = metrics.horizontalAdvance(part);
        if (part.size() == 1 && isAsciiDigit(part[0])) {
            // A narrow digit is centred in its slot: one of advance 5 in a slot of 8 starts 1.5
            // further right.
            painter.drawText(QPointF(x + (digit - advance) / 2, baseline.y()), part);
            x += digit + tracking;
        } else {
            painter.drawText(QPointF(x, baseline.y()), part);
            x += advance + tracking;
        }
    }
    painter.restore();
}

QString QVTabularDigits::elided(const QString& text, const QFont& font, double available,
                                double tracking) {
    if (width(text, font, tracking) <= available) {
        return text;
    }
    const QString ellipsis(QChar(0x2026));
    QStringList parts = clusters(text);
    // Whole clusters come off the end and the rest is measured again with the ellipsis. If even
    // the ellipsis alone is too wide, it is still returned.
    while (!parts.isEmpty()) {
        parts.removeLast();
        const QString candidate = parts.join(QString()) + ellipsis;
        if (width(candidate, font, tracking) <= available) {
            return candidate;
        }
    }
    return ellipsis;
}

}  // namespace quovary
