// SPDX-License-Identifier: MIT
#include "pages/dashboard/DashboardWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>

#include "pages/common/SymbolGlyph.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Builds the small labelled widgets the panels share, with makeTinted() as the common base: the
// eyebrow, section label, symbol row and chip each call it for their text and then add their own
// spacing, accessible name or background. Tints are passed on as functions, so a text's colour is
// looked up when it is needed. What is returned still has to be placed in a layout by the caller.
QLabel* makeTinted(const QString& text, Tint tint, const QFont& font, QWidget* parent) {
    auto* label = new TintedLabel(text, std::move(tint), parent);
    label->setFont(font);
    return label;
}

QLabel* makeEyebrow(const QString& text, const QString& accessible, Tint tint, QWidget* parent,
                    const QString& symbol) {
    QFont font = sans(11, quovary::QVFontWeight::bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    QLabel* label = makeTinted(text, std::move(tint), font, parent);
    // Assistive tools get this name instead of the shown text, which the callers can then style
    // freely.
    label->setAccessibleName(accessible);
    (void)symbol;
    return label;
}

QLabel* makeSectionLabel(const QString& text, const QString& accessible, QWidget* parent) {
    QFont font = sans(10, quovary::QVFontWeight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    QLabel* label = makeTinted(text, Tints::secondaryText, font, parent);
    label->setAccessibleName(accessible);
    return label;
}

QHBoxLayout* makeSymbolRow(const QString& symbol, const QString& text, Tint tint, const QFont& font,
                           QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const int size = QFontMetrics(font).height();
    // The tint is copied here because the label below takes it by move; swapping the two would
    // leave the glyph an empty function.
    auto* glyph = new SymbolGlyph(symbol, tint, size, parent);
    glyph->setFixedSize(size, size);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    row->addWidget(makeTinted(text, std::move(tint), font, parent), 0, Qt::AlignVCenter);
    return row;
}

QLabel* makeChip(const QString& text, Tint tint, Tint fill, QWidget* parent) {
    QLabel* chip = makeTinted(text, std::move(tint), sans(10), parent);
    chip->setContentsMargins(5, 1, 5, 1);
    QColor background = fill();
    background.setAlphaF(0.12);
    // HexArgb keeps the alpha in the colour string; the plain name would drop it and paint a solid
    // background.
    chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;")
                            .arg(background.name(QColor::HexArgb)));
    return chip;
}

}  // namespace zizarer
