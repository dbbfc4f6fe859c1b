// SPDX-License-Identifier: MIT
#include "pages/macControls/MacControlsParts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "pages/common/AgentPageParts.h"
#include "pages/common/AppColors.h"
#include "pages/common/SymbolGlyph.h"

namespace zizarer::maccontrols {

// Builds the widgets the Mac Controls pages share: sections, rows, switches, labels, glyphs and
// their ink colours. A page calls section, which adds a titled card to the page's layout and hands
// back the card's column; row and rowDivider then append to that column. Most colours go out as
// functions, not values, so the widget that receives one can ask for it again when the appearance
// changes. No state is kept here.
QString qs(const std::string& text) { return QString::fromStdString(text); }

QColor secondaryInk() { return AppColors::secondary(); }
QColor tertiaryInk() {
    // Starts from the current secondary ink and only lowers its opacity to 0.72, so it follows the
    // appearance without a colour pair of its own.
    QColor c = AppColors::secondary();
    c.setAlphaF(0.72);
    return c;
}
QColor greenInk() { return AppColors::mint(); }
QColor orangeInk() {
    return AppColors::current() == Appearance::dark ? QColor(255, 176, 92) : QColor(176, 88, 0);
}

QLabel* footerNote(const QString& text, QWidget* parent) {
    return agentpage::text(text, secondaryInk, agentpage::callout(), parent);
}

QWidget* section(QVBoxLayout* page, const QString& header, const QString& footer, QVBoxLayout** rows) {
    auto* box = new QWidget;
    // Never taller than its parts: the page's own stretch takes the height
    // left, so a page that grows leaves the rows where they are.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) column->addWidget(agentpage::text(header, secondaryInk, agentpage::body()));
    // agentpage::panel fills this in through the pointer. It is the card's inner column, and it
    // reaches the caller through rows once the box is on the page.
    QVBoxLayout* inner = nullptr;
    auto* card = agentpage::panel(8, 14, &inner);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(card);
    if (!footer.isEmpty()) column->addWidget(footerNote(footer));
    page->addWidget(box);
    *rows = inner;
    return box;
}

void rowDivider(QVBoxLayout* rows) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // The line's colour in its palette, not a style sheet: a widget with a
    // style sheet is polished again, and its row laid out again, each time
    // it is enabled or disabled.
    QPalette colours = line->palette();
    colours.setColor(QPalette::WindowText, QColor(128, 128, 128, 60));
    line->setPalette(colours);
    rows->addWidget(line);
}

QHBoxLayout* row(QVBoxLayout* rows) {
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    rows->addLayout(line);
    return line;
}

QCheckBox* toggle(const QString& name, bool on, std::function<void(bool)> changed, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    // Set before the signal is connected, so showing the current state does not call changed as if
    // the user had clicked.
    box->setChecked(on);
    box->setAccessibleName(name);
    box->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(box, &QCheckBox::toggled, box, [changed = std::move(changed)](bool value) { changed(value); });
    return box;
}

QLabel* oneLine(const QString& text, std::function<QColor()> colour, const QFont& font) {
    auto* label = agentpage::text(text, std::move(colour), font);
    label->setWordWrap(false);
    // Measured once, after wrapping is off, so a tight row cannot squeeze the text. A longer text
    // set later would not raise this minimum.
    label->setMinimumSize(label->sizeHint());
    return label;
}

QWidget* glyph(const QString& symbol, std::function<QColor()> colour, int size, const QString& help) {
    auto* g = new SymbolGlyph(symbol, std::move(colour), size, nullptr);
    g->setFixedSize(size, size);
    if (!help.isEmpty()) g->setToolTip(help);
    return g;
}

QLabel* pageTitle(const QString& text) {
    return agentpage::text(text, [] { return AppColors::ink(); }, agentpage::title());
}

}  // namespace zizarer::maccontrols
