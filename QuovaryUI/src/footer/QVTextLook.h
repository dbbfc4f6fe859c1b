// SPDX-License-Identifier: MIT
// Font and text colour of a plain kit label, set from the palette by a view.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace quovary {

// Gives `widget` `font` and draws its text (and button text) in `colour`.
inline void qvSetTextLook(QWidget* widget, const QFont& font, const QColor& colour) {
    widget->setFont(font);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    widget->setPalette(colours);
}

}  // namespace quovary
