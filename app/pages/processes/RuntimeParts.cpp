// SPDX-License-Identifier: MIT
#include "pages/processes/RuntimeParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "model/processes/RuntimeModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace runtimepage {

// Supplies the fonts, labels, process icons and trend drawing that the widgets further down are
// built from. The tile and the chart card make their labels through text(), handing it a colour
// function instead of a fixed colour. Trend values pass from RuntimeTrendChart::setValues to
// RuntimeTrendLine, which stores them and asks for a repaint; its paintEvent then gives them to
// paintTrendLine with the minimum ceiling set at construction. The value setters of the tile and
// the card also write the accessible description, so assistive tools report the same value as the
// screen.
QFont caption() { return sans(11); }
QFont caption2() { return sans(10); }
QFont callout() { return sans(12); }
QFont body() { return sans(13); }
QFont headline() { return sans(13, quovary::QVFontWeight::semibold); }
QFont title3() { return sans(17, quovary::QVFontWeight::semibold); }
QFont title2() { return sans(20, quovary::QVFontWeight::semibold); }
QFont digits() { return quovary::QVFonts::font(QStringLiteral("Geist Mono"), 12, std::nullopt, false, QFont::Monospace); }

// With a parent, Qt deletes the label together with it; with a null parent the caller has to give
// it an owner.
QLabel* text(const QString& text, std::function<QColor()> colour, const QFont& font, QWidget* parent) {
    auto* label = new TintedLabel(text, std::move(colour), parent);
    label->setFont(font);
    return label;
}

void paintTrendLine(QPainter& painter, const QRectF& frame, const std::vector<std::optional<double>>& values,
                    double minimumCeiling) {
    QColor background = Tints::mint();
    background.setAlphaF(0.035f);
    painter.fillRect(frame, background);
    // Leaves 2 points free on each side: a 200 by 80 frame gives a drawing area of 196 by 76. A
    // frame narrower than 4 is clamped to 0 so that no negative size reaches the segment maths.
    const double width = std::max(frame.width() - 4, 0.0);
    const double height = std::max(frame.height() - 4, 0.0);
    const auto segments = diskcore::RuntimeTrendSegments::make(values, width, height, minimumCeiling);
    // The background is already painted, so a chart without usable values still shows its band.
    // Returning before save() keeps save() and restore() paired.
    if (segments.empty()) {
        return;
    }
    // Pen, brush and render hint belong to the caller's painter and are put back by restore().
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Segment points are relative to the inset area, so each one is shifted by this origin.
    const QPointF origin = frame.topLeft() + QPointF(2, 2);
    QPen pen(Tints::mint(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    for (const auto& segment : segments) {
        // A path that holds just its starting point has no line to stroke, so a lone value is
        // filled as a circle of radius 1.5. Each segment must hold at least one point, as
        // segment[0] is read without a check.
        if (segment.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Tints::mint());
            painter.drawEllipse(origin + QPointF(segment[0].x, segment[0].y), 1.5, 1.5);
            continue;
        }
        QPainterPath path(origin + QPointF(segment[0].x, segment[0].y));
        for (size_t i = 1; i < segment.size(); ++i) {
            path.lineTo(origin + QPointF(segment[i].x, segment[i].y));
        }
        // Set again for each run because a dot before it leaves no pen and a mint brush, which
        // would fill the area under the line instead of stroking it.
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

QIcon processIcon(const RuntimeModel& model, const diskcore::RuntimeProcess& process) {
    if (!process.executablePath) {
        return quovary::QVIcons::icon(QStringLiteral("terminal"), Tints::mint());
    }
    // Without an icon theme (a bare session, offscreen) the kit's window
    // symbol stands in for the generic program icon.
    static const QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"),
                                                  quovary::QVIcons::icon(QStringLiteral("macwindow"),
                                                                         Tints::secondaryText()));
    if (const auto name = model.iconName(*process.executablePath)) {
        const QString icon = qs(*name);
        // The model's icon name can be a path or a theme name: "/opt/tool/icon.png" is loaded as a
        // file, while "text-editor" is looked up in the theme and falls back to the generic icon
        // if the theme lacks it.
        if (icon.startsWith(QLatin1Char('/'))) {
            return QIcon(icon);  // the entry names an image file
        }
        return QIcon::fromTheme(icon, generic);
    }
    return generic;
}

}  // namespace runtimepage

using namespace runtimepage;

RuntimeMetricTile::RuntimeMetricTile(const QString& label, QWidget* parent, std::function<QColor()> ink,
                                     std::function<QColor()> secondary)
    : QWidget(parent) {
    // An omitted colour arrives as an empty std::function, and calling one throws, so the defaults
    // are filled in before any label takes them.
    if (!ink) {
        ink = AppColors::ink;
    }
    if (!secondary) {
        secondary = Tints::secondaryText;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(text(label, secondary, caption(), this));
    // The dash stays until the first setValue().
    m_value = text(QString::fromUtf8("\u2014"), ink, title3(), this);
    m_hint = text(QString(), secondary, caption2(), this);
    column->addWidget(m_value);
    column->addWidget(m_hint);
    setAccessibleName(label);
}

void RuntimeMetricTile::setValue(const QString& value) {
    m_value->setText(value);
    setAccessibleDescription(value);
}

void RuntimeMetricTile::setHint(const QString& hint) { m_hint->setText(hint); }
QString RuntimeMetricTile::value() const { return m_value->text(); }
QString RuntimeMetricTile::hint() const { return m_hint->text(); }

RuntimeTrendLine::RuntimeTrendLine(double minimumCeiling, QWidget* parent)
    : QWidget(parent), m_minimumCeiling(minimumCeiling) {}

void RuntimeTrendLine::setValues(std::vector<std::optional<double>> values) {
    // Takes over the caller's vector without copying it; update() only schedules the paint, so
    // several calls in a row can end in one repaint.
    m_values = std::move(values);
    update();
}

void RuntimeTrendLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTrendLine(painter, rect(), m_values, m_minimumCeiling);
}

RuntimeTrendChart::RuntimeTrendChart(const QString& title, double minimumCeiling, QWidget* parent)
    : QFrame(parent), m_title(title) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(text(title, Tints::secondaryText, caption(), this));
    header->addStretch(1);
    m_current = text(QString(), AppColors::ink, caption(), this);
    header->addWidget(m_current);
    column->addLayout(header);
    m_line = new RuntimeTrendLine(minimumCeiling, this);
    m_line->setFixedHeight(80);
    m_line->setAccessibleName(title);
    column->addWidget(m_line);
}

void RuntimeTrendChart::setValues(std::vector<std::optional<double>> values, const QString& current) {
    m_line->setValues(std::move(values));
    m_current->setText(current);
    m_line->setAccessibleDescription(current);
}

void RuntimeTrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor border = Tints::mint();
    border.setAlphaF(0.15f);
    painter.setPen(border);
    // A one-pixel outline reaches one pixel past the given width and height. For a 200 by 120 card
    // the rectangle is 199 by 119, which keeps the right and bottom edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace zizarer
