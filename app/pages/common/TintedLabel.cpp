// SPDX-License-Identifier: MIT
#include "pages/common/TintedLabel.h"

namespace zizarer {

TintedLabel::TintedLabel(const QString& text, std::function<QColor()> colour, QWidget* parent)
    : MeasuredLabel(parent), m_colour(std::move(colour)) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void TintedLabel::paintEvent(QPaintEvent* event) {
    const QColor wanted = colour();
    if (palette().color(QPalette::WindowText) != wanted) {
        // Unchanged palettes are not set again, so this settles after one
        // paint of a new appearance.
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, wanted);
        setPalette(colours);
    }
    QLabel::paintEvent(event);
}

}  // namespace zizarer
