// SPDX-License-Identifier: MIT
#include "pages/cleanup/LabelledLine.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

// Builds the symbol-and-text lines: labelled takes its symbol from iconLabel, at the height of the
// text's font and in the colour of its tone, so both match. The parent must not be null, as its
// pixel ratio sets the pixmap's resolution.
QWidget* iconLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(quovary::QVIcons::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    return icon;
}

QHBoxLayout* labelled(const QString& symbol, const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(iconLabel(symbol, textToneColor(tone), QFontMetrics(font).height(), parent));
    row->addWidget(makeLabel(text, tone, font, parent));
    row->addStretch(1);
    return row;
}

}  // namespace zizarer
