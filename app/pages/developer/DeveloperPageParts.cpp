// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperPageParts.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "model/developer/CleanupFlagText.h"
#include "pages/common/AppColors.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/UiText.h"
#include "pages/common/LayoutItems.h"
#include "quovaryui/components/QVStatusPill.h"

namespace zizarer {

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
    return Tints::mint();
}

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

QWidget* makeCleanupFlag(std::optional<DeveloperCategory> category, QWidget* parent) {
    const CleanupFlagText flag = CleanupFlagText::of(category);
    const auto tone = flag.tone == CleanupFlagText::Tone::success ? quovary::QVStatusPill::Tone::success
                                                                   : quovary::QVStatusPill::Tone::warning;
    auto* pill = new quovary::QVStatusPill(qs(flag.pill), tone, parent);
    pill->setToolTip(qs(flag.help()));
    pill->setAccessibleName(qs(flag.pill));
    return pill;
}

CardButton::CardButton(std::function<QColor()> colour, double restingOpacity, double radius, QWidget* parent)
    : QAbstractButton(parent), m_colour(std::move(colour)), m_restingOpacity(restingOpacity), m_radius(radius) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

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
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor colour = m_colour();
    if (!m_flat) {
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

QSize CardButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(200, 60);
}

RebuiltSection::RebuiltSection(QWidget* parent) : QWidget(parent) {
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(12);
    auto* holder = new QWidget(this);
    m_body = new QVBoxLayout(holder);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    m_outer->addWidget(holder);
}

void RebuiltSection::rebuild() {
    setUpdatesEnabled(false);
    clearLayout(m_body);
    build(m_body);
    setUpdatesEnabled(true);
}

}  // namespace zizarer
