// SPDX-License-Identifier: MIT
// Small pieces the Projects and git pages share: their fonts and a symbol
// beside a line of text. Interface thread.
#pragma once

#include <QFont>
#include <QString>

#include "pages/common/TextTone.h"

class QLabel;
class QWidget;

namespace zizarer {

QFont projectCaption();
QFont projectMonospaceCaption();
QFont projectCallout();
QFont projectHeadline();

// A row: the symbol in the tone's colour, then the wrapping text. The row
// is the returned widget; its accessible name is the text.
QWidget* projectSymbolLine(const QString& symbol, const QString& text, TextTone tone, const QFont& font,
                           QWidget* parent);
// Gives a row made by projectSymbolLine another text (and accessible name).
void setProjectSymbolLineText(QWidget* line, const QString& text);

}  // namespace zizarer
