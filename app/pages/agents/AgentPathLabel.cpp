// SPDX-License-Identifier: MIT
#include "pages/agents/AgentPathLabel.h"

#include <QResizeEvent>
#include <algorithm>

#include "pages/common/AgentPageParts.h"
#include "pages/common/Tints.h"

namespace zizarer {

// Shows a path in at most two lines by replacing its middle when the label is too narrow. The
// constructor sets the full text, and each resize computes the shown text afresh from m_path, so
// widening the label brings the hidden part back.
AgentPathLabel::AgentPathLabel(const QString& path, QWidget* parent) : QLabel(parent), m_path(path) {
    setTextFormat(Qt::PlainText);
    setFont(agentpage::monoCaption());
    setMaximumHeight(2 * fontMetrics().lineSpacing() + 2);
    setWordWrap(true);
    setMinimumSize(1, fontMetrics().height());
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setToolTip(path);
    setAccessibleName(path);
    setText(path);
}

QString AgentPathLabel::fitted(const QString& path, const QFontMetrics& metrics, int width) {
    if (width <= 0) {
        return path;
    }
    // Lines break at the separators, so a line may end short of the edge:
    // keep a few characters in hand.
    const int budget = 2 * width - 6 * metrics.horizontalAdvance(QLatin1Char('M'));
    if (metrics.horizontalAdvance(path) <= budget) {
        return path;
    }
    // A very narrow label can make the budget negative; half the width is then the floor.
    return metrics.elidedText(path, Qt::ElideMiddle, std::max(budget, width / 2));
}

void AgentPathLabel::resizeEvent(QResizeEvent* event) {
    const QString shown = fitted(m_path, fontMetrics(), contentsRect().width());
    if (shown != text()) {
        setText(shown);
    }
    QLabel::resizeEvent(event);
}

void AgentPathLabel::paintEvent(QPaintEvent* event) {
    const QColor wanted = Tints::secondaryText();
    // Setting the palette requests another repaint, so it is changed only when the colour differs.
    if (palette().color(QPalette::WindowText) != wanted) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, wanted);
        setPalette(colours);
    }
    QLabel::paintEvent(event);
}

}  // namespace zizarer
