// SPDX-License-Identifier: MIT
// A plain-text label whose text colour is asked for each time it paints.
#pragma once

#include <QColor>
#include <QLabel>
#include <functional>

namespace zizarer {

// A QLabel for text that comes from anywhere: always plain text (never rich
// text), its colour taken from `colour` (for instance Tints::secondaryText)
// on every paint, so a change of appearance shows on the next paint. Screen
// readers read it as any label. Its size hints and heights for a width are
// QLabel's own, measured once per process for each text, font and geometry
// setting and shared by every TintedLabel that asks the same (pages are
// built anew on each switch, and laying out a wrapped text is most of their
// construction); a selectable label measures itself. Interface thread.
class TintedLabel : public QLabel {
    Q_OBJECT

public:
    TintedLabel(const QString& text, std::function<QColor()> colour, QWidget* parent = nullptr);

    // The colour the next paint uses.
    QColor colour() const { return m_colour ? m_colour() : palette().color(QPalette::WindowText); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // QLabel's answer (`kind` 0: the height for `width`, 1: the size hint,
    // 2: the minimum size hint), from the shared measurements when this
    // label can use them, else from `measure`.
    QSize measured(int kind, int width, const std::function<QSize()>& measure) const;

    std::function<QColor()> m_colour;
};

}  // namespace zizarer
