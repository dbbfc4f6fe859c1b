// SPDX-License-Identifier: MIT
// The small pieces the Processes page, the Drive Monitoring page and the
// system widget share: their type scale, the metric tile, the trend line
// and its titled card, and a process's icon. Interface thread.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "diskcore/monitoring/RuntimeProcess.h"

class QPainter;

namespace zizarer {

class RuntimeModel;

namespace runtimepage {

QFont caption();   // 11
QFont caption2();  // 10
QFont callout();   // 12
QFont body();      // 13
QFont headline();  // 13 semibold
QFont title3();    // 17 semibold
QFont title2();    // 20 semibold
QFont digits();    // 12, Geist Mono: figures of one width

// A plain-text label in `font`, coloured by `colour` at each paint.
QLabel* text(const QString& text, std::function<QColor()> colour, const QFont& font, QWidget* parent = nullptr);

// Draws `values` (oldest first) as the trend line inside `frame`: the mint
// background at 0.035, then each run of usable values inset 2 points, a
// lone value as a 3-point dot.
void paintTrendLine(QPainter& painter, const QRectF& frame, const std::vector<std::optional<double>>& values,
                    double minimumCeiling);

// The desktop's icon of `process` (its desktop entry, else a generic
// program icon); without a path the kit's terminal symbol in mint.
QIcon processIcon(const RuntimeModel& model, const diskcore::RuntimeProcess& process);

}  // namespace runtimepage

// Label, value and hint, one above the other.
class RuntimeMetricTile : public QWidget {
    Q_OBJECT

public:
    // `ink` and `secondary` colour the value and the texts (the page's by
    // default; the widget always draws dark).
    RuntimeMetricTile(const QString& label, QWidget* parent = nullptr, std::function<QColor()> ink = {},
                      std::function<QColor()> secondary = {});
    void setValue(const QString& value);
    void setHint(const QString& hint);
    QString value() const;
    QString hint() const;

private:
    QLabel* m_value;
    QLabel* m_hint;
};

// One trend line filling the widget.
class RuntimeTrendLine : public QWidget {
    Q_OBJECT

public:
    RuntimeTrendLine(double minimumCeiling, QWidget* parent = nullptr);
    void setValues(std::vector<std::optional<double>> values);
    const std::vector<std::optional<double>>& values() const { return m_values; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::optional<double>> m_values;
    double m_minimumCeiling;
};

// A titled card around an 80-point trend line, the current value beside
// the title.
class RuntimeTrendChart : public QFrame {
    Q_OBJECT

public:
    RuntimeTrendChart(const QString& title, double minimumCeiling, QWidget* parent = nullptr);
    void setValues(std::vector<std::optional<double>> values, const QString& current);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QLabel* m_current;
    RuntimeTrendLine* m_line;
};

}  // namespace zizarer
