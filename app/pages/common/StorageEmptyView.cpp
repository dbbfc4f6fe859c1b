// SPDX-License-Identifier: MIT
#include "pages/common/StorageEmptyView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "pages/common/AppColors.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace zizarer {
namespace {

constexpr double kTitleSize = 20;
constexpr double kDescriptionSize = 14;

}  // namespace

StorageEmptyView::StorageEmptyView(const QString& title, const QString& systemImage,
                                   const std::optional<QString>& description, QWidget* parent)
    : QWidget(parent), m_systemImage(systemImage) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    layout->addStretch(1);

    // The symbol, drawn in mint at a fixed size. Decoration: no accessible name.
    m_symbol = new SymbolGlyph(systemImage, &Tints::mint, kSymbolSize, this);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);

    m_title = new TintedLabel(title, &AppColors::ink, this);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);

    if (description) {
        m_description = new TintedLabel(*description, &Tints::secondaryText, this);
        m_description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_description->setWordWrap(true);
        m_description->setMaximumWidth(kDescriptionWidth);
        // A row of its own with the label taking the width first (up to its
        // limit) and the rest shared on both sides: the column then asks the
        // label's height at the width it really gets, so a long text wraps
        // onto as many lines as it needs.
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addStretch(1);
        row->addWidget(m_description, 1000);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    restyle();
}

QString StorageEmptyView::title() const {
    return m_title->text();
}

std::optional<QString> StorageEmptyView::description() const {
    if (!m_description) {
        return std::nullopt;
    }
    return m_description->text();
}

void StorageEmptyView::restyle() {
    const QString family = quovary::QVTheme::paletteOf(this).sansFont;
    m_title->setFont(quovary::QVFonts::font(family, kTitleSize, quovary::QVFontWeight::semibold,
                                            false, QFont::SansSerif));
    if (m_description) {
        m_description->setFont(quovary::QVFonts::font(
            family, kDescriptionSize, quovary::QVFontWeight::regular, false, QFont::SansSerif));
    }
}

void StorageEmptyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::canvas());
}

bool StorageEmptyView::event(QEvent* event) {
    if (quovary::qvIsThemeEvent(event)) {
        restyle();
    }
    return QWidget::event(event);
}

}  // namespace zizarer
