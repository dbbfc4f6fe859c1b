// SPDX-License-Identifier: MIT
// Small pieces the Dashboard's panels share: eyebrows, section labels,
// symbol rows and chips, in the kit's fonts and the application's tints.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLayout;
class QWidget;

namespace zizarer {

using Tint = std::function<QColor()>;

// Lower-case text in 11-point bold with wide tracking; its accessible name
// is `accessible`.
QLabel* makeEyebrow(const QString& text, const QString& accessible, Tint tint, QWidget* parent,
                    const QString& symbol = {});
// The 10-point semibold section label of the system details.
QLabel* makeSectionLabel(const QString& text, const QString& accessible, QWidget* parent);
// Plain text in `font`, coloured by `tint` on every paint.
QLabel* makeTinted(const QString& text, Tint tint, const QFont& font, QWidget* parent);
// A symbol before a text, both in `tint`.
QHBoxLayout* makeSymbolRow(const QString& symbol, const QString& text, Tint tint, const QFont& font,
                           QWidget* parent);
// A small capsule around `text` in `tint` on a 12 % fill of `fill`.
QLabel* makeChip(const QString& text, Tint tint, Tint fill, QWidget* parent);

}  // namespace zizarer
