// SPDX-License-Identifier: MIT
#include "pages/common/ProjectPageParts.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>

#include "pages/common/SymbolGlyph.h"
#include "pages/common/UiText.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {

// Gives a group of pages their shared fonts and a row pairing a symbol with wrapping text. The row
// is a plain widget, so the setter finds its label again by searching the children.
QFont projectCaption() { return sans(11); }

QFont projectMonospaceCaption() {
    return quovary::QVFonts::font(QStringLiteral("Geist Mono"), 11, std::nullopt, false, QFont::Monospace);
}

QFont projectCallout() { return sans(12); }

QFont projectHeadline() { return sans(13, quovary::QVFontWeight::semibold); }

QWidget* projectSymbolLine(const QString& symbol, const QString& text, TextTone tone, const QFont& font,
                           QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const int size = QFontMetrics(font).height() - 2;
    // The tone is captured by value, so the colour function stays valid after this call returns.
    // Top alignment keeps the symbol beside the first line when the text wraps.
    layout->addWidget(new SymbolGlyph(symbol, [tone] { return textToneColor(tone); }, size, row), 0, Qt::AlignTop);
    auto* label = makeWrappingLabel(text, tone, font, row);
    layout->addWidget(label, 1);
    row->setAccessibleName(text);
    return row;
}

void setProjectSymbolLineText(QWidget* line, const QString& text) {
    // The label is a direct child of the row; without one, only the accessible name changes.
    if (auto* label = line->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        label->setText(text);
    }
    line->setAccessibleName(text);
}

}  // namespace zizarer
