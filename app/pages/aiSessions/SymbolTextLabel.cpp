// SPDX-License-Identifier: MIT
#include "pages/aiSessions/SymbolTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "pages/common/SymbolGlyph.h"

namespace zizarer {

// Lays out a glyph and a label in one row and passes text reads and writes on to the label, which
// holds the text. setText renews the accessible name together with the label, so text changes have
// to go through it for screen readers to follow.
SymbolTextLabel::SymbolTextLabel(const QString& symbol, const QString& text, TextTone tone,
                                 const QFont& font, bool wrap, QWidget* parent)
    : QWidget(parent), m_symbol(symbol) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFontMetrics metrics(font);
    const int size = std::max(10, metrics.ascent());
    auto* mark = new SymbolGlyph(symbol, [tone] { return textToneColor(tone); }, size, this);
    m_text = makeLabel(text, tone, font, this);
    m_text->setWordWrap(wrap);
    if (wrap) {
        // The symbol sits on the first line, centred on its height.
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* markColumn = new QVBoxLayout;
        // The glyph is moved down by half of what the line height exceeds it: a height of 18 and a
        // size of 14 give a top margin of 2.
        markColumn->setContentsMargins(0, (metrics.height() - size) / 2, 0, 0);
        markColumn->addWidget(mark);
        markColumn->addStretch();
        row->addLayout(markColumn);
        row->addWidget(m_text, 1);
    } else {
        row->addWidget(mark, 0, Qt::AlignVCenter);
        row->addWidget(m_text, 1, Qt::AlignVCenter);
    }
    setAccessibleName(text);
}

QString SymbolTextLabel::text() const {
    return m_text->text();
}

void SymbolTextLabel::setText(const QString& text) {
    m_text->setText(text);
    setAccessibleName(text);
}

}  // namespace zizarer
