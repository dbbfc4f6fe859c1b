// SPDX-License-Identifier: MIT
// A large title with an optional accent run.
#pragma once

#include <optional>

#include "quovaryui/text/QVTextView.h"

namespace quovary {

// A display title: `text` in the palette's foreground, then, when an accent
// is given, a blank and the accent in accentInk. Both runs are `size` points
// with letter spacing size × displayTracking; the title is set in the display
// font at the display weight; the accent run in the accent font without a
// weight (or in the display font at the display weight when the two fonts are
// the same), italic when accentItalic is set. Lower case when
// displayLowercase is set, otherwise exactly as written: no case from outside
// reaches it. Lines are 0 points apart. GUI thread.
class QVDisplay : public QVTextView {
    Q_OBJECT

public:
    explicit QVDisplay(const QString& text, std::optional<QString> accent = std::nullopt,
                       double size = 40, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const std::optional<QString>& accent() const { return m_accent; }
    double size() const { return m_size; }
    void setText(const QString& text);
    void setAccent(std::optional<QString> accent);
    void setSize(double size);

    // The title run's font for `palette` at `size`.
    static QFont titleFont(const QVPalette& palette, double size);
    // The accent run's font for `palette` at `size`.
    static QFont accentFont(const QVPalette& palette, double size);
    // The letter spacing in points: size × displayTracking.
    static double tracking(const QVPalette& palette, double size);

protected:
    void buildBlock(const QVPalette& palette, QVTextBlock& block) const override;

private:
    QString m_text;
    std::optional<QString> m_accent;
    double m_size;
};

}  // namespace quovary
