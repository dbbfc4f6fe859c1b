// SPDX-License-Identifier: MIT
// A wrapping text view whose runs are made from the palette of its window.
#pragma once

#include <functional>

#include "quovaryui/text/QVTextView.h"

namespace quovary {

// The runs come from `runs(palette)` each time the palette changes, so the
// view follows its theme; lines are `lineSpacing` points apart. Plain text
// only. Used by the kit's dashboard and gallery views for their smaller
// texts (descriptions, captions, notes, statements). GUI thread.
class QVStyledText : public QVTextView {
    Q_OBJECT

public:
    using Runs = std::function<QList<QVTextRun>(const QVPalette&)>;

    explicit QVStyledText(Runs runs, double lineSpacing = 0, QWidget* parent = nullptr);

    void setRuns(Runs runs);

    // Distance from the top to the first line's baseline (the first run's
    // font ascent); 0 without runs.
    double firstBaseline() const;

protected:
    void buildBlock(const QVPalette& palette, QVTextBlock& block) const override;

private:
    Runs m_runs;
    double m_lineSpacing;
};

// The palette's case rule for a text: lower case (current locale) when
// `lowercase` is on, else the text as written.
QString qvCased(const QString& text, bool lowercase);

}  // namespace quovary
