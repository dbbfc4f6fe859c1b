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
    // A capsule's radius follows the field's height.
    if (watched == m_field &&
        (qvIsThemeEvent(event) || (m_capsule && event->type() == QEvent::Resize))) {
        restyle();
    }
    return QObject::eventFilter(watched, event);
}

void QVField::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(m_field);
    const QFont font =
        QVFonts::font(palette.sansFont, kFontSize, std::nullopt, false, QFont::SansSerif);
    m_field->setFont(font);
    // Before the first layout, a one-line field's height: the line, the
    // padding and the border. Qt draws square corners for a radius over half
    // the height, so a capsule stays half a point under it.
    const double height = m_field->testAttribute(Qt::WA_Resized) || m_field->isVisible()
                              ? m_field->height()
                              : std::ceil(QFontMetricsF(font).height()) + 2 * kVerticalPadding + 2;
    const double radius =
        m_capsule ? std::max(0.0, cornerRadius(height) - 0.5) : cornerRadius(height);
    const QString type = QString::fromLatin1(m_field->metaObject()->className());
    const QString sheet =
        QStringLiteral(
            "%1 { background: %2; color: %3; border: 1px solid %4; "
            "border-radius: %5px; padding: %6px %7px; selection-background-color: %8; }")
            .arg(type, palette.background.name(QColor::HexArgb),
                 palette.foreground.name(QColor::HexArgb), palette.input.name(QColor::HexArgb))
            .arg(radius, 0, 'f', 1)
            .arg(kVerticalPadding - 1, 0, 'f', 0)
            .arg(horizontalPadding() - 1, 0, 'f', 0)
            .arg(palette.brandSoft.name(QColor::HexArgb));
    if (sheet != m_field->styleSheet()) {
        m_field->setStyleSheet(sheet);
    }
}

}  // namespace quovary
