// SPDX-License-Identifier: MIT
// A small axis-less trend line over a soft gradient fill.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

namespace quovary {

// The values by index (oldest first) joined straight, over an area filled
// from `colour` at 18 % down to nothing, in a fixed height; the width is the
// parent's. Positions run 0 … max(count − 1, 1); values over the range of
// chart::sparkRange. Values that are not finite are skipped. Hidden from
// screen readers. `colour` absent: the palette's brand. GUI thread.
class QVSparkline : public QWidget {
    Q_OBJECT

public:
    explicit QVSparkline(std::vector<double> values, std::optional<QColor> colour = std::nullopt,
                         double height = 36, QWidget* parent = nullptr);

    const std::vector<double>& values() const { return m_values; }
    void setValues(std::vector<double> values);
    // The colour it draws with under its palette.
    QColor colour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<double> m_values;
    std::optional<QColor> m_colour;
    double m_height;
};

}  // namespace quovary
