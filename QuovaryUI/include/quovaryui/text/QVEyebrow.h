// SPDX-License-Identifier: MIT
// A small label above a title.
#pragma once

#include "quovaryui/text/QVTextView.h"

namespace quovary {

// `text` in the palette's display font at 13 points, semibold, in the brand
// colour; no case and no letter spacing of its own. GUI thread.
class QVEyebrow : public QVTextView {
    Q_OBJECT

public:
    explicit QVEyebrow(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    static QFont eyebrowFont(const QVPalette& palette);

protected:
    void buildBlock(const QVPalette& palette, QVTextBlock& block) const override;

private:
    QString m_text;
};

}  // namespace quovary
