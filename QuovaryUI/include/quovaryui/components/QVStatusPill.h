// SPDX-License-Identifier: MIT
// A small capsule with a coloured dot and a short monospaced text.
#pragma once

#include <QWidget>

#include "quovaryui/theme/QVPalette.h"

namespace quovary {

// A status pill: a 5-point dot, 5 points of space and the text (verbatim, no
// case of its own) in the palette's mono font at 11 points, medium, both in
// the tone's tint; padded 8 points left and right and 3 top and bottom, on a
// capsule of the tint at opacity 0.12. An empty text still shows the dot in
// its capsule. GUI thread.
class QVStatusPill : public QWidget {
    Q_OBJECT

public:
    enum class Tone { neutral, success, danger, warning, brand };

    explicit QVStatusPill(const QString& text, Tone tone = Tone::neutral,
                          QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

    // neutral: mutedForeground; success: success; danger: destructive;
    // warning: warning; brand: brand.
    static QColor tint(Tone tone, const QVPalette& palette);
    static QFont textFont(const QVPalette& palette);

    static constexpr double kDot = 5;
    static constexpr double kSpacing = 5;
    static constexpr double kHorizontalPadding = 8;
    static constexpr double kVerticalPadding = 3;
    static constexpr double kFontSize = 11;
    static constexpr double kFillOpacity = 0.12;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Tone m_tone;
};

}  // namespace quovary
