// SPDX-License-Identifier: MIT
// Text colours of plain labels that follow the appearance.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace zizarer {

enum class TextTone { ink, secondary, mint, coral, yellow };

// The colour of `tone` in the current appearance.
QColor textToneColor(TextTone tone);

// Gives `widget` the text colour of `tone` now and after every change of
// appearance (StorageTheme::apply refreshes every toned widget below the
// themed root). Interface thread.
void setTextTone(QWidget* widget, TextTone tone);

// Sets the colour of every toned widget below and including `root` again.
void refreshTextTones(QWidget* root);

// A plain-text label (never rich text) in `font` and `tone`.
QLabel* makeLabel(const QString& text, TextTone tone, const QFont& font, QWidget* parent = nullptr);

// makeLabel() that wraps and never widens its column (a long word is cut at
// the column's edge); `selectable` lets mouse and keyboard select its text.
QLabel* makeWrappingLabel(const QString& text, TextTone tone, const QFont& font, QWidget* parent,
                          bool selectable = false);

}  // namespace zizarer
