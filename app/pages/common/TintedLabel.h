// SPDX-License-Identifier: MIT
// A plain-text label whose text colour is asked for each time it paints.
#pragma once

#include <QColor>
#include <functional>

#include "pages/common/MeasuredLabel.h"

namespace zizarer {

// A QLabel for text that comes from anywhere: always plain text (never rich
// text), its colour taken from `colour` (for instance Tints::secondaryText)
// on every paint, so a change of appearance shows on the next paint. Screen
// readers read it as any label; its sizes are shared measurements
// (MeasuredLabel). Interface thread.
class TintedLabel : public MeasuredLabel {
    Q_OBJECT

public:
    TintedLabel(const QString& text, std::function<QColor()> colour, QWidget* parent = nullptr);

    // The colour the next paint uses.
    QColor colour() const { return m_colour ? m_colour() : palette().color(QPalette::WindowText); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> m_colour;
};

}  // namespace zizarer
