// SPDX-License-Identifier: MIT
// A symbol followed by a line of text, both in one text tone.
#pragma once

#include <QWidget>

#include "pages/common/TextTone.h"

class QLabel;

namespace zizarer {

// The symbol at the text's cap size, 6 points before the plain text, both
// in `tone` (read when painting, so they follow the appearance). The text
// wraps when `wrap` is set. Screen readers read the text; the symbol is
// decoration. Interface thread.
class SymbolTextLabel : public QWidget {
    Q_OBJECT

public:
    SymbolTextLabel(const QString& symbol, const QString& text, TextTone tone, const QFont& font,
                    bool wrap = true, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    const QString& symbol() const { return m_symbol; }

private:
    QString m_symbol;
    QLabel* m_text = nullptr;
};

}  // namespace zizarer
