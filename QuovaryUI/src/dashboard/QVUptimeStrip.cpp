// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVUptimeStrip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "quovaryui/components/QVShapes.h"
#include "quovaryui/dashboard/QVTabularDigits.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {
namespace {

// Paints a header, with a label at the left and an optional summary at the right, above a row of
// coloured boxes, one for each day. The header's height comes from the theme's fonts and feeds
// both the size hint and the top of the row, so a theme event sets the minimum height again before
// repainting. Cell geometry and day colours are worked out separately, and painting joins them by
// index.
constexpr double kSpacing = 8;
constexpr double kHeaderGap = 12;

QFont labelFont(const QVPalette& palette) {
    return QVFonts::font(palette.monoFont, 13, std::nullopt, false, QFont::Monospace);
}

QFont summaryFont(const QVPalette& palette) {
    return QVFonts::font(palette.monoFont, 12, std::nullopt, false, QFont::Monospace);
}

}  // namespace

QVUptimeStrip::QVUptimeStrip(const QString& label, std::vector<Day> days,
                             std::optional<QString> summary, QWidget* parent)
    : QWidget(parent), m_label(label), m_days(std::move(days)), m_summary(std::move(summary)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reads the members, because the summary parameter has already been moved from.
    setAccessibleName(accessibleLabel(m_label, m_summary));
    setMinimumHeight(sizeHint().height());
}

QColor QVUptimeStrip::colour(const QVPalette& palette, Day day) {
    switch (day) {
        case Day::up:
            return qvOpacity(palette.success, 0.8);
        case Day::degraded:
            return palette.warning;
        case Day::down:
            // Down leaves the switch for the shared return below, as would a value outside the
            // three cases.
            break;
    }
    return palette.destructive;
}

std::vector<QRectF> QVUptimeStrip::cells(double width, double top, std::size_t count) {
    std::vector<QRectF> out;
    if (count == 0) {
        return out;
    }
    const double n = static_cast<double>(count);
    // Gaps lie only between cells: a width of 100 with 5 days and a gap of 2 gives (100 - 8) / 5 =
    // 18.4 per cell, and the last cell ends at 100. When the gaps alone exceed the width, cells
    // get zero width instead of a negative one.
    const double cell = std::max(0.0, (width - kCellGap * (n - 1)) / n);
    for (std::size_t i = 0; i < count; ++i) {
        out.emplace_back(static_cast<double>(i) * (cell + kCellGap), top, cell, kRowHeight);
    }
    return out;
}

QString QVUptimeStrip::accessibleLabel(const QString& label,
                                       const std::optional<QString>& summary) {
    return summary ? label + QStringLiteral(": ") + *summary : label;
}

double QVUptimeStrip::headerHeight() const {
    const QVPalette& palette = QVTheme::paletteOf(this);
    return std::max(QFontMetricsF(labelFont(palette)).height(),
                    QFontMetricsF(summaryFont(palette)).height());
}

QSize QVUptimeStrip::sizeHint() const {
    // Rounded up, so that a fractional font height does not cut into the bottom of the cells.
    return {360, static_cast<int>(std::ceil(headerHeight() + kSpacing + kRowHeight))};
}

QSize QVUptimeStrip::minimumSizeHint() const {
    return {120, sizeHint().height()};
}

bool QVUptimeStrip::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        // The minimum height is a stored number, so it has to be set again when the theme brings
        // other fonts.
        setMinimumHeight(sizeHint().height());
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void QVUptimeStrip::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Header: label and summary on one (first) baseline.
    const QFont label = labelFont(palette);
    const QFont summary = summaryFont(palette);
    const double baseline =
        std::max(QFontMetricsF(label).ascent(), QFontMetricsF(summary).ascent());
    double summaryWidth = 0;
    if (m_summary) {
        // Measured with the font it is drawn in, so that the summary's end meets the right edge.
        summaryWidth = QVTabularDigits::width(*m_summary, summary);
        painter.setPen(palette.mutedForeground);
        QVTabularDigits::draw(painter, QPointF(width() - summaryWidth, baseline), *m_summary,
                              summary);
    }
    painter.setFont(label);
    painter.setPen(palette.foreground);
    // The label gets what is left: a width of 300 with a summary of 80 leaves 300 - 80 - 12 = 208.
    // A negative rest is raised to 0 before eliding.
    const double room = width() - summaryWidth - (m_summary ? kHeaderGap : 0);
    painter.drawText(QPointF(0, baseline),
                     QFontMetricsF(label).elidedText(m_label, Qt::ElideRight, std::max(0.0, room)));
    const double top = headerHeight() + kSpacing;
    const std::vector<QRectF> boxes = cells(width(), top, m_days.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        painter.fillPath(QVShapes::continuousRoundedRect(boxes[i], 2), colour(palette, m_days[i]));
    }
}

}  // namespace quovary
