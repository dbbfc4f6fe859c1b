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
#include <vector>

#include "model/DeveloperEngine.h"
#include "model/developer/DeveloperPresentation.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/TextTone.h"

class QBoxLayout;
class QLabel;
class QPushButton;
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
// Makes a flag made by makeCleanupFlag show `category`'s.
void setCleanupFlag(QWidget* flag, std::optional<DeveloperCategory> category);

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

// Sets what a kept widget shows only where it differs: a label or button
// given its own text again is not measured and laid out again.
void setTextIfChanged(QLabel* label, const QString& text);
void setToolTipIfChanged(QWidget* widget, const QString& text);
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);
void setButtonText(QPushButton* button, const QString& text, const QString& accessibleLabel = {});

// The rows of one list in a section that keeps its widgets, reused by
// position. A row made later goes where a list made at once has it: after
// the row before it (or the list's lead, the widget before the first row)
// among their parent's children, and its controls after those of the rows
// before it (or the lead's) in the focus chain, so Tab moves as on the page
// made at once. Rows let go are deleted at once, as a section built again
// deletes its content.
class KeptRows {
public:
    // The rows go into `column`, after `lead` (null: the list leads).
    void reset(QBoxLayout* column, QWidget* lead = nullptr);
    std::size_t size() const { return m_rows.size(); }
    template <typename Row>
    Row* at(std::size_t i) const {
        return static_cast<Row*>(m_rows[i]);
    }
    // Adds `row`, just made, after the last row.
    void append(QWidget* row);
    // Puts `row`, just made, in the place of row `i`, which goes.
    void replace(std::size_t i, QWidget* row);
    // Lets the rows from `count` on go.
    void truncate(std::size_t count);

private:
    // The last control before row `i`: of the rows before it, else the lead's.
    QWidget* controlBefore(std::size_t i) const;
    void place(std::size_t i, QWidget* before);

    QBoxLayout* m_column = nullptr;
    QWidget* m_lead = nullptr;
    std::vector<QWidget*> m_rows;
};

// A section of the page that builds its content from the model when asked;
// what the section keeps (its state, its controls) stays. A section that
// can show the model's new contents in the widgets it has (`refill`) keeps
// them; otherwise its content is built again.
class RebuiltSection : public QWidget {
public:
    explicit RebuiltSection(QWidget* parent = nullptr);
    // Brings the content up to date now: in place when the section can,
    // built again otherwise.
    void rebuild();

protected:
    virtual void build(QVBoxLayout* body) = 0;
    // Shows the model's contents in the widgets built before; false when
    // they cannot show them (the content is then built again). Not called
    // before the first build.
    virtual bool refill() { return false; }
    QVBoxLayout* outer() const { return m_outer; }

private:
    QVBoxLayout* m_outer;
    QVBoxLayout* m_body;
    bool m_built = false;
};

}  // namespace zizarer
