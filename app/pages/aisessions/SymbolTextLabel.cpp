// SPDX-License-Identifier: MIT
#include "pages/aisessions/SymbolTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "pages/common/DecorativeWidget.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace {

// Draws a small tinted symbol beside a text label. The constructor sizes the mark from the label's
// font and arranges the two, with the mark on the first line when the text wraps and centred on
// the row otherwise. Later changes go through setText, which keeps the accessible name equal to
// the shown text, while symbol, tone and font stay as constructed.
class SymbolMark : public DecorativeWidget {
public:
    SymbolMark(const QString& symbol, TextTone tone, int size, QWidget* parent)
        : DecorativeWidget(parent), m_symbol(symbol), m_tone(tone) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        quovary::QVIcons::paint(&painter, rect(), m_symbol, textToneColor(m_tone));
    }

private:
    QString m_symbol;
    TextTone m_tone;
};

}  // namespace

SymbolTextLabel::SymbolTextLabel(const QString& symbol, const QString& text, TextTone tone,
                                 const QFont& font, bool wrap, QWidget* parent)
    : QWidget(parent), m_symbol(symbol) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFontMetrics metrics(font);
    // The mark is as tall as the font's ascent but at least 10 pixels: an ascent of 8 gives 10,
    // one of 14 gives 14.
    const int size = std::max(10, metrics.ascent());
    auto* mark = new SymbolMark(symbol, tone, size, this);
    m_text = makeLabel(text, tone, font, this);
    m_text->setWordWrap(wrap);
    if (wrap) {
        // The symbol sits on the first line, centred on its height.
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* markColumn = new QVBoxLayout;
        // For a line height of 18 and a mark of 14, the top margin is (18 - 14) / 2 = 2.
        markColumn->setContentsMargins(0, (metrics.height() - size) / 2, 0, 0);
        markColumn->addWidget(mark);
        // Takes up the height of further wrapped lines, so the mark stays at the top.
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
