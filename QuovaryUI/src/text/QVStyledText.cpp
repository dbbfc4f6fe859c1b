// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVStyledText.h"

#include <QFontMetricsF>
#include <QLocale>

namespace quovary {

// Shows text made of styled runs that come from a callback taking the palette. A theme change
// therefore calls it again and yields new fonts and colours without another setRuns.
QVStyledText::QVStyledText(Runs runs, double lineSpacing, QWidget* parent)
    : QVTextView(parent), m_runs(std::move(runs)), m_lineSpacing(lineSpacing) {}

void QVStyledText::setRuns(Runs runs) {
    m_runs = std::move(runs);
    invalidateText();
}

double QVStyledText::firstBaseline() const {
    const auto& runs = block().runs();
    // Only the first run's font is measured; with no runs the baseline is 0.
    return runs.isEmpty() ? 0 : QFontMetricsF(runs.front().font).ascent();
}

void QVStyledText::buildBlock(const QVPalette& palette, QVTextBlock& block) const {
    // An unset callback gives an empty block instead of being called.
    block.setRuns(m_runs ? m_runs(palette) : QList<QVTextRun>{});
    block.setLineSpacing(m_lineSpacing);
}

QString qvCased(const QString& text, bool lowercase) {
    return lowercase ? QLocale().toLower(text) : text;
}

}  // namespace quovary
