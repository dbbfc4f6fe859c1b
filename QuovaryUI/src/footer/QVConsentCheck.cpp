// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVConsentCheck.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Joins a hand-drawn check box with consent text that ends in a privacy link. The box holds the
// checked state; the outer widget forwards reads and writes to it and passes its toggled signal
// on. The label's HTML has the theme's colour written into it, so a theme event rebuilds the text,
// while the box looks up its colours as it paints.
QVConsentBox::QVConsentBox(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void QVConsentBox::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 3 leaves a margin for the focus ring, which runs along the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (isChecked()) {
        QVIcons::paint(&painter, box, QStringLiteral("checkmark.square.fill"), palette.brand);
    } else {
        painter.setPen(QPen(palette.mutedForeground, 1.5));
        painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 2.5, 2.5);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette.brand, 1));
        // Without this a brush left on the painter would fill the ring over the box.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

QVConsentCheck::QVConsentCheck(const QString& copy, const QUrl& privacyUrl, QWidget* parent)
    : QWidget(parent),
      m_box(new QVConsentBox(this)),
      m_text(new QLabel(this)),
      m_copy(copy),
      m_privacyUrl(privacyUrl) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_box, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setOpenExternalLinks(true);  // through QDesktopServices
    m_text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_box->setAccessibleName(copy);
    // The description changes before the signal goes out, so a listener already finds the new
    // state in it.
    connect(m_box, &QAbstractButton::toggled, this, [this](bool on) {
        m_box->setAccessibleDescription(on ? tr("Checked") : tr("Unchecked"));
        emit toggled(on);
    });
    // toggled reports changes only, so the starting state has to be described here.
    m_box->setAccessibleDescription(tr("Unchecked"));
    restyle();
}

bool QVConsentCheck::isChecked() const {
    return m_box->isChecked();
}

void QVConsentCheck::setChecked(bool on) {
    // The change reaches listeners through the box's own signal, so setting the state it already
    // has emits nothing.
    m_box->setChecked(on);
}

QString QVConsentCheck::richText(const QString& copy, const QUrl& privacyUrl) {
    // Escaping makes markup characters in the copy show as text. The address is escaped after its
    // URL encoding, because an ampersand or quote in it would otherwise be read as part of the
    // HTML.
    return copy.toHtmlEscaped() + QStringLiteral(" <a href=\"") +
           privacyUrl.toString(QUrl::FullyEncoded).toHtmlEscaped() +
           QStringLiteral("\" style=\"color: inherit; text-decoration: underline;\">") +
           tr("Privacy") + QStringLiteral("</a>");
}

bool QVConsentCheck::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QWidget::event(event);
}

// The link's colour is put in by replacing "color: inherit", so those words must match the style
// written in richText, or the link keeps its own. The arg call works on the opening span alone,
// before the copy is joined on, so a %1 in the copy stays as it is.
void QVConsentCheck::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    m_text->setFont(QVFonts::font(palette.sansFont, 12, std::nullopt, false, QFont::SansSerif));
    QPalette colours = m_text->palette();
    colours.setColor(QPalette::WindowText, palette.mutedForeground);
    colours.setColor(QPalette::Link, palette.mutedForeground);
    m_text->setPalette(colours);
    // The link takes the muted colour too; only its underline sets it apart.
    m_text->setText(
        QStringLiteral("<span style=\"color: %1;\">").arg(palette.mutedForeground.name()) +
        richText(m_copy, m_privacyUrl)
            .replace(QStringLiteral("color: inherit"),
                     QStringLiteral("color: ") + palette.mutedForeground.name()) +
        QStringLiteral("</span>"));
    // The box reads the palette when it paints, so a repaint is enough to restyle it.
    m_box->update();
}

}  // namespace quovary
