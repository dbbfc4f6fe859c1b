// SPDX-License-Identifier: MIT
// The introductory paragraph under a title.
#pragma once

#include "quovaryui/text/QVTextView.h"

namespace quovary {

// `text` in the palette's text font at 19 points (regular), in
// mutedForeground, lines 4 points apart, wrapping within its width. GUI
// thread.
class QVLede : public QVTextView {
    Q_OBJECT

public:
    explicit QVLede(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    static QFont ledeFont(const QVPalette& palette);
    static constexpr double kLineSpacing = 4;

protected:
    void buildBlock(const QVPalette& palette, QVTextBlock& block) const override;

private:
    QString m_text;
};

}  // namespace quovary
