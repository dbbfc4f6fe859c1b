// SPDX-License-Identifier: MIT
#include "pages/common/AgentPageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "pages/common/AgentSymbol.h"
#include "pages/common/AppColors.h"
#include "pages/common/Panel.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/UiText.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer::agentpage {

namespace {

// A wrapped label asks for the height of its text at the width it gets; its
// own minimum stays one line, or the page's minimum would add up the height
// of every text at its narrowest and the page would grow gaps.
void wrapping(QLabel* label) {
    label->setWordWrap(true);
    label->setMinimumSize(1, QFontMetrics(label->font()).height());
}

}  // namespace

QFont caption() { return sans(11); }
QFont callout() { return sans(12); }
QFont body() { return sans(13); }
QFont headline() { return sans(13, quovary::QVFontWeight::semibold); }
QFont title() { return sans(15, quovary::QVFontWeight::semibold); }
QFont monoCaption() {
    return quovary::QVFonts::font(QStringLiteral("Geist Mono"), 11, std::nullopt, false, QFont::Monospace);
}

QColor red() {
    // A red that keeps its contrast on the black and on the near-white canvas.
    static const AdaptiveColor colour{QColor::fromRgbF(1.0f, 0.33f, 0.30f), QColor::fromRgbF(0.80f, 0.13f, 0.11f)};
    return colour.resolve(AppColors::current());
}

QLabel* text(const QString& content, std::function<QColor()> colour, const QFont& font, QWidget* parent) {
    auto* label = new TintedLabel(content, std::move(colour), parent);
    label->setFont(font);
    wrapping(label);
    return label;
}

QLabel* selectable(const QString& content, std::function<QColor()> colour, const QFont& font, QWidget* parent) {
    QLabel* label = text(content, std::move(colour), font, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget* labelled(const QString& symbol, const QString& content, std::function<QColor()> colour, const QFont& font,
                  QWidget* parent, QLabel** label) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const int side = QFontMetrics(font).height();
    layout->addWidget(new AgentSymbol(symbol, colour, side, row), 0, Qt::AlignTop);
    auto* words = new TintedLabel(content, std::move(colour), row);
    words->setFont(font);
    wrapping(words);
    layout->addWidget(words, 1);
    if (label) {
        *label = words;
    }
    return row;
}

QWidget* panel(int spacing, int padding, QVBoxLayout** column, QWidget* parent) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    *column = layout;
    QWidget* card = makePanel(content, parent);
    return card;
}

QString permissionLine(const agentbridge::PermissionSet& permissions) {
    // The set's order is byte order, which is the ascending order wanted.
    QString line;
    for (const std::string& name : permissions) {
        if (!line.isEmpty()) {
            line += QStringLiteral(" · ");
        }
        line += qs(name);
    }
    return line;
}

QString roleTitle(agentbridge::AgentRole role) { return qs(agentbridge::title(role)); }

}  // namespace zizarer::agentpage
