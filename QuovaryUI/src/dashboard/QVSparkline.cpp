// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVSparkline.h"

#include <QPainter>
#include <cmath>

#include "QVChartPaint.h"
#include "quovaryui/dashboard/QVChartMarks.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Draws a small trend line, without axes or labels, stretched over the whole widget. The values
// are kept as given, and their range is worked out again on every paint, so new values need just a
// repaint. The height is fixed at construction and both size hints read it back. Mouse events pass
// through to whatever lies behind.
QVSparkline::QVSparkline(std::vector<double> values, std::optional<QColor> colour, double height,
                         QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_colour(colour), m_height(height) {
    setFixedHeight(static_cast<int>(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // A picture only: nothing for screen readers.
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVSparkline::setValues(std::vector<double> values) {
    m_values = std::move(values);
    update();
}

QColor QVSparkline::colour() const {
    // Without a colour of its own the line follows the theme, looked up at each paint, so a theme
    // event needs no more than a repaint.
    return m_colour.value_or(QVTheme::paletteOf(this).brand);
}

QSize QVSparkline::sizeHint() const {
    return {160, height()};
}

QSize QVSparkline::minimumSizeHint() const {
    return {24, height()};
}

bool QVSparkline::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        update();
    }
    return QWidget::event(event);
}

void QVSparkline::paintEvent(QPaintEvent*) {
    const chart::SparkRange range = chart::sparkRange(m_values);
    const chart::Plot plot{QRectF(rect()), chart::positionEnd(m_values.size()), range.bottom(),
                           range.top()};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The floor is the bottom of the plotted range, not zero, so the fill reaches the widget's
    // lower edge even when the values are far from zero.
    chart::paintSeries(painter, plot, m_values, range.bottom(), colour(), 0.18, 1.5);
}

}  // namespace quovary
