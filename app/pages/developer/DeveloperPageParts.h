// SPDX-License-Identifier: MIT
// The small pieces every section of the Vorodozev Orivuver page draws with:
// developer colours, labels, pills, cards and the section rebuild.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/DeveloperEngine.h"
#include "model/developer/DeveloperPresentation.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/TextTone.h"

class QBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace zizarer {

// The colour of a developer tint (the named tints; moss for node_modules).
QColor developerColor(DeveloperTint tint);
inline std::function<QColor()> categoryColor(DeveloperCategory category) {
    return [category] { return developerColor(DeveloperPresentation::tint(category)); };
}

// A plain-text label coloured by `colour` at each paint.
QLabel* tintedLabel(const QString& text, std::function<QColor()> colour, const QFont& font, QWidget* parent);
// The symbol `symbol` as a decorative glyph of `size` points.
QWidget* symbolGlyph(const QString& symbol, std::function<QColor()> colour, int size, QWidget* parent);
// Adds `widget` to `column` on a line of its own, at the leading edge.
void addLeading(QBoxLayout* column, QWidget* widget);
// A rounded outlined card holding `layout`.
OutlineFrame* outlinedCard(std::function<QColor()> border, double borderOpacity, std::function<QColor()> fill,
                           double fillOpacity, double radius, QWidget* parent);
// A wrapping secondary-coloured sentence.
QLabel* secondaryText(const QString& text, double size, QWidget* parent);
// The caution pill of `category` (none: no recognised category), one
// accessible element named by its pill text, its caution as the help text.
QWidget* makeCleanupFlag(std::optional<DeveloperCategory> category, QWidget* parent);

// A button drawn as a rounded card in `colour`: tinted (8 %) and outlined
// while checked, on the canvas with an outline at `restingOpacity`
// otherwise; flat buttons draw only their focus ring. Its children are
// decoration: clicks anywhere on it press the button. Checkable; the checked
// state is what screen readers report as selected.
class CardButton : public QAbstractButton {
public:
    CardButton(std::function<QColor()> colour, double restingOpacity, double radius, QWidget* parent);
    void setFlat(bool flat) { m_flat = flat; }
    // Makes every child transparent to the mouse (call after filling it).
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    std::function<QColor()> m_colour;
    double m_restingOpacity;
    double m_radius;
    bool m_flat = false;
};

// A section of the page that builds its content again from the model when
// asked; what the section keeps (its state, its controls) stays.
class RebuiltSection : public QWidget {
public:
    explicit RebuiltSection(QWidget* parent = nullptr);
    // Builds the content again now.
    void rebuild();

protected:
    virtual void build(QVBoxLayout* body) = 0;
    QVBoxLayout* outer() const { return m_outer; }

private:
    QVBoxLayout* m_outer;
    QVBoxLayout* m_body;
};

}  // namespace zizarer
