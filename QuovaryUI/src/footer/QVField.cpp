// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVField.h"

#include <QFontMetricsF>
#include <QWidget>
#include <cmath>

#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

QVField::QVField(QWidget* field, bool capsule)
    : QObject(field), m_field(field), m_capsule(capsule) {
    field->installEventFilter(this);
    restyle();
}

double QVField::cornerRadius(double height) const {
    return m_capsule ? height / 2 : QVTheme::paletteOf(m_field).radius * 0.6;
}

bool QVField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && qvIsThemeEvent(event)) {
        restyle();
    }
    return QObject::eventFilter(watched, event);
}

void QVField::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(m_field);
    const QFont font =
        QVFonts::font(palette.sansFont, kFontSize, std::nullopt, false, QFont::SansSerif);
    m_field->setFont(font);
    // A one-line field's height: the line, the padding and the border.
    const double height = std::ceil(QFontMetricsF(font).height()) + 2 * kVerticalPadding + 2;
    const QString type = QString::fromLatin1(m_field->metaObject()->className());
    m_field->setStyleSheet(
        QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; "
                       "border-radius: %5px; padding: %6px %7px; selection-background-color: %8; }")
            .arg(type, palette.background.name(QColor::HexArgb),
                 palette.foreground.name(QColor::HexArgb), palette.input.name(QColor::HexArgb))
            .arg(cornerRadius(height), 0, 'f', 1)
            .arg(kVerticalPadding - 1, 0, 'f', 0)
            .arg(horizontalPadding() - 1, 0, 'f', 0)
            .arg(palette.brandSoft.name(QColor::HexArgb)));
}

}  // namespace quovary
