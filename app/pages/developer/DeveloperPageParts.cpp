// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperPageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/developer/CleanupFlagText.h"
#include "pages/common/AppColors.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVStatusPill.h"

namespace zizarer {

// Supplies the building blocks of the developer pages: colours, labels, cards and status pills, a
// checkable card button, and the means to update a section without remaking it. RebuiltSection
// first asks its subclass to refill the existing widgets and clears and builds them again only
// when that is refused. The setters compare before they write, so a refill leaves unchanged
// widgets alone. KeptRows maintains a run of rows at the end of a column and keeps layout order,
// child order and keyboard focus order in step as rows come and go.
QColor developerColor(DeveloperTint tint) {
    switch (tint) {
    case DeveloperTint::coral:
        return Tints::coral();
    case DeveloperTint::mint:
        return Tints::mint();
    case DeveloperTint::cyan:
        return Tints::cyan();
    case DeveloperTint::yellow:
        return Tints::yellow();
    case DeveloperTint::electricBlue:
        return Tints::electricBlue();
    case DeveloperTint::moss:
        return QColor::fromRgbF(0.69f, 0.79f, 0.35f);
    }
    // Reached only by a value outside the cases above; the switch has no default.
    return Tints::mint();
}

// The stretch takes the spare width, so the widget keeps its own width at the leading edge instead
// of filling the column.
void addLeading(QBoxLayout* column, QWidget* widget) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(widget);
    line->addStretch(1);
    column->addLayout(line);
}

QLabel* tintedLabel(const QString& text, std::function<QColor()> colour, const QFont& font, QWidget* parent) {
    auto* label = new TintedLabel(text, std::move(colour), parent);
    label->setFont(font);
    return label;
}

QWidget* symbolGlyph(const QString& symbol, std::function<QColor()> colour, int size, QWidget* parent) {
    auto* glyph = new SymbolGlyph(symbol, std::move(colour), size, parent);
    glyph->setFixedSize(size, size);
    return glyph;
}

OutlineFrame* outlinedCard(std::function<QColor()> border, double borderOpacity, std::function<QColor()> fill,
                           double fillOpacity, double radius, QWidget* parent) {
    OutlineFrame::Look look;
    look.radius = radius;
    look.border = std::move(border);
    look.borderOpacity = borderOpacity;
    look.fill = std::move(fill);
    look.fillOpacity = fillOpacity;
    return new OutlineFrame(look, parent);
}

QLabel* secondaryText(const QString& text, double size, QWidget* parent) {
    auto* label = makeLabel(text, TextTone::secondary, sans(size), parent);
    label->setWordWrap(true);
    return label;
}

namespace {

// Only success maps to the success tone; every other tone is shown as a warning.
quovary::QVStatusPill::Tone pillTone(const CleanupFlagText& flag) {
    return flag.tone == CleanupFlagText::Tone::success ? quovary::QVStatusPill::Tone::success
                                                       : quovary::QVStatusPill::Tone::warning;
}

}  // namespace

QWidget* makeCleanupFlag(std::optional<DeveloperCategory> category, QWidget* parent) {
    const CleanupFlagText flag = CleanupFlagText::of(category);
    auto* pill = new quovary::QVStatusPill(qs(flag.pill), pillTone(flag), parent);
    pill->setToolTip(qs(flag.help()));
    pill->setAccessibleName(qs(flag.pill));
    return pill;
}

// `flag` must come from makeCleanupFlag(): the cast to a pill is unchecked.
void setCleanupFlag(QWidget* flag, std::optional<DeveloperCategory> category) {
    auto* pill = static_cast<quovary::QVStatusPill*>(flag);
    const CleanupFlagText text = CleanupFlagText::of(category);
    // The accessible name is set together with the pill's text here and in makeCleanupFlag(), so
    // it tells which text is showing.
    if (pill->accessibleName() != qs(text.pill)) {
        pill->setText(qs(text.pill));
        pill->setAccessibleName(qs(text.pill));
    }
    if (pill->tone() != pillTone(text)) {
        pill->setTone(pillTone(text));
    }
    setToolTipIfChanged(pill, qs(text.help()));
}

CardButton::CardButton(std::function<QColor()> colour, double restingOpacity, double radius, QWidget* parent)
    : QAbstractButton(parent), m_colour(std::move(colour)), m_restingOpacity(restingOpacity), m_radius(radius) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Call it once the card's contents are in place, since it reaches only the children that exist
// then, nested ones included. Making them transparent to the mouse lets a click on a label inside
// count as a click on the card.
void CardButton::finish() {
    for (auto* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Children of a button would take its button-text colour.
        child->setForegroundRole(QPalette::WindowText);
    }
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards centres the 1-pixel border on the outermost pixels: in a 100-wide card
    // the line runs at 0.5 and 99.5 and isn't cut off at the edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor colour = m_colour();
    // A flat card skips fill and border but still gets the focus ring below, so keyboard users can
    // find it.
    if (!m_flat) {
        // Checked, the card is filled with its own colour at 8 percent and has a full-strength
        // border; unchecked, it has the canvas colour and the resting border opacity.
        QColor fill = isChecked() ? colour : AppColors::canvas();
        if (isChecked()) {
            fill.setAlphaF(0.08f);
        }
        QColor border = colour;
        border.setAlphaF(static_cast<float>(isChecked() ? 1.0 : m_restingOpacity));
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, m_radius, m_radius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Tints::mint(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), m_radius, m_radius);
    }
}

// The card's contents live in a layout, so the size comes from there; 200 by 60 serves a card
// without one.
QSize CardButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(200, 60);
}

RebuiltSection::RebuiltSection(QWidget* parent) : QWidget(parent) {
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(12);
    // The body has a widget of its own, so clearing it leaves the outer layout and what a subclass
    // adds there untouched.
    auto* holder = new QWidget(this);
    m_body = new QVBoxLayout(holder);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    m_outer->addWidget(holder);
}

// refill() is asked only after a first build, because the widgets it writes to don't exist before.
void RebuiltSection::rebuild() {
    if (m_built && refill()) {
        return;
    }
    m_built = true;
    // Painting is held back so that the emptied body isn't shown between clearing and building.
    setUpdatesEnabled(false);
    clearLayout(m_body);
    build(m_body);
    setUpdatesEnabled(true);
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

void setToolTipIfChanged(QWidget* widget, const QString& text) {
    if (widget->toolTip() != text) {
        widget->setToolTip(text);
    }
}

void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

// Without an accessible label the visible text serves as the name. Both must match for the early
// return, so a change of the name alone still gets through.
void setButtonText(QPushButton* button, const QString& text, const QString& accessibleLabel) {
    const QString name = accessibleLabel.isEmpty() ? text : accessibleLabel;
    if (button->text() == text && button->accessibleName() == name) {
        return;
    }
    if (auto* storage = qobject_cast<StorageButton*>(button)) {
        storage->setTitle(text, accessibleLabel);
    } else {
        button->setText(text);
        button->setAccessibleName(accessibleLabel);
    }
}

namespace {

// `widget` and what it holds that takes keyboard focus, in the order they
// were made (the order of their focus chain when made together).
QList<QWidget*> controlsOf(QWidget* widget) {
    // Only the focus policy counts, so a disabled button is included and has its place in the tab
    // order when it is enabled later.
    QList<QWidget*> controls;
    if (widget->focusPolicy() != Qt::NoFocus) {
        controls << widget;
    }
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->focusPolicy() != Qt::NoFocus) {
            controls << child;
        }
    }
    return controls;
}

}  // namespace

// Forgets the rows without deleting them; the owner of the column clears the old widgets itself.
// Rows go to the column's end, so nothing should be added below them afterwards.
void KeptRows::reset(QBoxLayout* column, QWidget* lead) {
    m_column = column;
    m_lead = lead;
    m_rows.clear();
}

QWidget* KeptRows::controlBefore(std::size_t i) const {
    // Tests before decrementing, so the unsigned index never wraps: for i = 3 it visits 2, 1, 0,
    // and for i = 0 nothing. The nearest earlier row with a control wins, then the lead.
    for (std::size_t j = i; j-- > 0;) {
        const auto controls = controlsOf(m_rows[j]);
        if (!controls.isEmpty()) {
            return controls.back();
        }
    }
    if (m_lead) {
        const auto controls = controlsOf(m_lead);
        if (!controls.isEmpty()) {
            return controls.back();
        }
    }
    return nullptr;
}

void KeptRows::place(std::size_t i, QWidget* before) {
    QWidget* row = m_rows[i];
    // Among the parent's children: right after `before`.
    if (before && before->parentWidget() == row->parentWidget() && row->parentWidget()) {
        const QObjectList& siblings = row->parentWidget()->children();
        // If `before` isn't found, the index starts at 0 and the loop doesn't run. With children
        // lead, A, text, row and `before` = A, the row moves under text, giving lead, A, row,
        // text. With no later widget the row already stands right.
        for (qsizetype at = siblings.indexOf(before) + 1; at > 0 && at < siblings.size(); ++at) {
            auto* next = qobject_cast<QWidget*>(siblings[at]);
            if (next && next != row) {
                row->stackUnder(next);
                break;
            }
        }
    }
    // In the focus chain: after the controls before it.
    if (QWidget* previous = controlBefore(i)) {
        for (QWidget* control : controlsOf(row)) {
            // Each control is chained to the one just placed: P before a row with X and Y gives P,
            // X, Y.
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

void KeptRows::append(QWidget* row) {
    // Read before the push, after which back() would be the new row itself.
    QWidget* before = m_rows.empty() ? m_lead : m_rows.back();
    m_rows.push_back(row);
    // Adding to the layout gives the row its parent, which place() compares, so it has to come
    // first.
    m_column->addWidget(row);
    place(m_rows.size() - 1, before);
}

// The old row stays alive until the end because its layout index and its place among the children
// position the new one. place() gets no `before`, as the child order is already settled and only
// the focus chain remains.
void KeptRows::replace(std::size_t i, QWidget* row) {
    QWidget* old = m_rows[i];
    const int at = m_column->indexOf(old);
    m_column->insertWidget(at, row);
    m_column->removeWidget(old);
    m_rows[i] = row;
    if (old->parentWidget() == row->parentWidget()) {
        row->stackUnder(old);
    }
    place(i, nullptr);
    delete old;
}

// Removes from the end, so the remaining rows keep their positions. Each row leaves the list and
// the layout before it is deleted, so neither holds a dangling pointer; a count at or above the
// size changes nothing.
void KeptRows::truncate(std::size_t count) {
    while (m_rows.size() > count) {
        QWidget* old = m_rows.back();
        m_rows.pop_back();
        m_column->removeWidget(old);
        delete old;
    }
}

}  // namespace zizarer
