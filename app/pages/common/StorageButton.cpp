// SPDX-License-Identifier: MIT
#include "pages/common/StorageButton.h"

#include <QPainter>
#include <QPainterPath>

#include "pages/common/AppColors.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

constexpr int kPadH = 11;
constexpr int kPadV = 7;
constexpr double kRadius = 7;
constexpr int kSymbolGap = 6;

}  // namespace

StorageButton::StorageButton(const QString& title, const QString& accessibleLabel, const QString& symbol,
                             bool prominent, QWidget* parent)
    : QPushButton(title, parent), m_symbol(symbol), m_prominent(prominent) {
    setAccessibleName(accessibleLabel.isEmpty() ? title : accessibleLabel);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSymbol(symbol);
}

void StorageButton::setProminent(bool prominent) {
    m_prominent = prominent;
    update();
}

void StorageButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    // The symbol is also the button's icon for whoever reads it (the
    // button paints the symbol itself, in its own colours).
    setIcon(symbol.isEmpty() ? QIcon() : quovary::QVIcons::icon(symbol, AppColors::mint()));
    updateGeometry();
    update();
}

void StorageButton::setFullWidth(bool fullWidth) {
    m_fullWidth = fullWidth;
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void StorageButton::setTitle(const QString& title, const QString& accessibleLabel) {
    setText(title);
    setAccessibleName(accessibleLabel.isEmpty() ? title : accessibleLabel);
    updateGeometry();
}

double StorageButton::opacityFor(bool enabled, bool pressed) {
    if (!enabled) {
        return 0.4;
    }
    return pressed ? 0.7 : 1.0;
}

QFont StorageButton::labelFont() {
    return quovary::QVFonts::font(QStringLiteral("Geist"), 13, quovary::QVFontWeight::medium, false,
                                  QFont::SansSerif);
}

QSize StorageButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text()) + 2 * kPadH;
    const int symbolSize = metrics.height();
    if (!m_symbol.isEmpty()) {
        width += symbolSize + (text().isEmpty() ? 0 : kSymbolGap);
    }
    return {width, metrics.height() + 2 * kPadV};
}

QSize StorageButton::minimumSizeHint() const { return m_fullWidth ? QSize(40, sizeHint().height()) : sizeHint(); }

bool StorageButton::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return shape.contains(pos);
}

void StorageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLook(&painter, rect(),
              {text(), m_symbol, m_prominent, isEnabled(), isDown(), hasFocus() && focusPolicy() != Qt::NoFocus,
               m_fullWidth});
}

void StorageButton::paintLook(QPainter* painter, const QRect& area, const Look& look) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(opacityFor(look.enabled, look.pressed));
    const QColor mint = AppColors::mint();
    const QColor canvas = AppColors::canvas();
    const QRectF frame = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(look.prominent ? mint : quovary::qvOpacity(mint, 0.35), 1));
    painter->setBrush(look.prominent ? mint : canvas);
    painter->drawRoundedRect(frame, kRadius, kRadius);
    if (look.focused) {
        painter->setPen(QPen(quovary::qvOpacity(mint, 0.9), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), kRadius, kRadius);
    }

    const QColor foreground = look.prominent ? canvas : mint;
    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    const int symbolSize = metrics.height() - 2;
    int contentWidth = metrics.horizontalAdvance(look.title);
    if (!look.symbol.isEmpty()) {
        contentWidth += symbolSize + (look.title.isEmpty() ? 0 : kSymbolGap);
    }
    int x = area.left() + (look.fullWidth ? kPadH : (area.width() - contentWidth) / 2);
    if (!look.symbol.isEmpty()) {
        quovary::QVIcons::paint(painter,
                                QRectF(x, area.top() + (area.height() - symbolSize) / 2.0, symbolSize, symbolSize),
                                look.symbol, foreground);
        x += symbolSize + kSymbolGap;
    }
    painter->setFont(font);
    painter->setPen(foreground);
    const QRect textRect(x, area.top(), area.right() + 1 - x - kPadH / 2, area.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(look.title, Qt::ElideRight, textRect.width()));
    painter->restore();
}

}  // namespace zizarer
