// SPDX-License-Identifier: MIT
// The pieces the Mac Controls pages are built from: grouped sections with a
// header and a footer, rows, switches, notes. Interface thread.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <string>

class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace zizarer::maccontrols {

QString qs(const std::string& text);

// Ink colours that follow the appearance.
QColor secondaryInk();
QColor tertiaryInk();
QColor greenInk();
QColor orangeInk();

// A grouped section: the header (plain text, its own case; none when
// empty), a card holding the rows (`rows` receives its column) and the
// footer note (none when empty), added to `page`.
QWidget* section(QVBoxLayout* page, const QString& header, const QString& footer, QVBoxLayout** rows);
// A wrapping plain-text note in the callout size and secondary ink.
QLabel* footerNote(const QString& text, QWidget* parent = nullptr);
// A separator line between the rows of a section.
void rowDivider(QVBoxLayout* rows);
// A row: a title over its detail lines on the left, `trailing` on the right.
QHBoxLayout* row(QVBoxLayout* rows);
// A switch with its accessible name; `changed` gets the new value.
QCheckBox* toggle(const QString& name, bool on, std::function<void(bool)> changed, QWidget* parent = nullptr);
// A plain-text label that keeps to one line (titles, values).
QLabel* oneLine(const QString& text, std::function<QColor()> colour, const QFont& font);
// A kit symbol in a `size`-point square, coloured on every paint; `help`
// becomes its tooltip.
QWidget* glyph(const QString& symbol, std::function<QColor()> colour, int size, const QString& help = {});
// The page's title line.
QLabel* pageTitle(const QString& text);

}  // namespace zizarer::maccontrols
