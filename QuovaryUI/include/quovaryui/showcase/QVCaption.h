// SPDX-License-Identifier: MIT
// The paragraph under a device: an optional lead-in, then the caption.
#pragma once

#include <optional>

#include "quovaryui/text/QVStyledText.h"

namespace quovary {

// One paragraph, lines 3 points apart, wrapping in the width it gets: when a
// lead is given, the lead and one space in the display font at 16 points,
// semibold, in the foreground colour; then the text in the text font at 16
// points in mutedForeground. Both runs wrap together. Plain text. GUI thread.
class QVCaption : public QVStyledText {
    Q_OBJECT

public:
    QVCaption(std::optional<QString> lead, const QString& text, QWidget* parent = nullptr);

    static QList<QVTextRun> runs(const QVPalette& palette, const std::optional<QString>& lead,
                                 const QString& text);
};

// A quiet note: the text in the display font at 13 points, mutedForeground
// at 0.85, wrapping. Plain text. GUI thread.
class QVNote : public QVStyledText {
    Q_OBJECT

public:
    explicit QVNote(const QString& text, QWidget* parent = nullptr);
};

}  // namespace quovary
