// SPDX-License-Identifier: MIT
// The type, colours and small pieces the AI Agents page, its approval
// cards and the Mac Controls pages share.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

#include "agentbridge/catalog/AgentRole.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace zizarer::agentpage {

// The type scale of the page: caption 11, callout 12, body 13, headline 13
// semibold, title 15 semibold (the sans face), and the caption in the mono
// face. Interface thread.
QFont caption();
QFont callout();
QFont body();
QFont headline();
QFont title();
QFont monoCaption();

// The red of permanent deletion and blocked actions, for the current
// appearance.
QColor red();

// A plain-text label in `font`, coloured by `colour` on every paint (so it
// follows the appearance); wraps onto as many lines as it needs, never
// widening the column.
QLabel* text(const QString& text, std::function<QColor()> colour, const QFont& font, QWidget* parent = nullptr);
// The same, selectable with the mouse and the keyboard.
QLabel* selectable(const QString& text, std::function<QColor()> colour, const QFont& font, QWidget* parent = nullptr);

// A symbol before a text on one line, both in `colour`, the symbol as tall
// as the font's line; the label is returned through `label` when given.
QWidget* labelled(const QString& symbol, const QString& text, std::function<QColor()> colour, const QFont& font,
                  QWidget* parent = nullptr, QLabel** label = nullptr);

// A panel: a column of `spacing`, padded `padding` on every side, on the
// kit's card. `column` receives the content's layout.
QWidget* panel(int spacing, int padding, QVBoxLayout** column, QWidget* parent = nullptr);

// The permission names sorted in ascending byte order and joined by " · "
// ("" for none). Pure.
QString permissionLine(const agentbridge::PermissionSet& permissions);

// The role's title as Qt text.
QString roleTitle(agentbridge::AgentRole role);

}  // namespace zizarer::agentpage
