// SPDX-License-Identifier: MIT
// A symbol drawn as decoration beside the text that says the same.
#pragma once

#include <QString>
#include <functional>

#include "pages/common/DecorativeWidget.h"

class QColor;

namespace zizarer {

// The symbol `symbol` filling a `size`-point square, in the colour `colour`
// gives at each paint (so it follows the appearance). Screen readers pass
// over it. Interface thread.
class SymbolGlyph : public DecorativeWidget {
public:
    SymbolGlyph(QString symbol, std::function<QColor()> colour, int size, QWidget* parent);

    // Draws the symbol inset by `share` of the square's side on every edge
    // (0, the default, fills the square).
    void setInset(double share);
    // Draws `symbol` from the next paint on.
    void setSymbol(const QString& symbol);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    std::function<QColor()> m_colour;
    double m_inset = 0;
};

}  // namespace zizarer
