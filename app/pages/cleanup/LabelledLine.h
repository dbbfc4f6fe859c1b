// SPDX-License-Identifier: MIT
// The symbol-and-text lines of the Quick Cleanup page.
#pragma once

#include <QString>

#include "pages/common/TextTone.h"

class QColor;
class QFont;
class QHBoxLayout;
class QWidget;

namespace zizarer {

// A kit symbol drawn `size` pixels high in `color`.
QWidget* iconLabel(const QString& symbol, const QColor& color, int size, QWidget* parent);
// A symbol and a text on one line.
QHBoxLayout* labelled(const QString& symbol, const QString& text, TextTone tone, const QFont& font, QWidget* parent);

}  // namespace zizarer
