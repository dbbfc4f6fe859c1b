// SPDX-License-Identifier: MIT
// A kit symbol drawn in a colour asked for on every paint.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace zizarer {

// A square of `side` points showing `symbol` (a kit symbol name) in the
// colour `colour` gives at paint time, so a change of appearance shows on the
// next paint. Its accessible name is the symbol name. Interface thread.
class AgentSymbol : public QWidget {
    Q_OBJECT

public:
    AgentSymbol(QString symbol, std::function<QColor()> colour, int side, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    QColor colour() const { return m_colour(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    std::function<QColor()> m_colour;
};

}  // namespace zizarer
