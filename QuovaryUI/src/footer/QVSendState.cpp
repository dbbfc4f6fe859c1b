// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVSendState.h"

#include <QAccessible>

#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Shows the stage of a send as one line of text and tells assistive technology when it is done.
// The label starts hidden and setState drives it from then on: idle empties and hides it, while
// sending and done fill and show it. Theme events lead back to restyle, which reapplies font and
// colour.
QVStatusLine::QVStatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setVisible(false);
    restyle();
}

void QVStatusLine::setState(const QVSendState& state) {
    // Compared before m_state is overwritten, so setting an equal done state twice in a row raises
    // one alert, not two.
    const bool announce = state.kind == QVSendState::Kind::done && state != m_state;
    m_state = state;
    switch (state.kind) {
        case QVSendState::Kind::idle:
            clear();
            setVisible(false);
            return;
        case QVSendState::Kind::sending:
            setText(QVFooterCopy::sending());
            break;
        case QVSendState::Kind::done:
            setText(state.sentence);
            break;
    }
    setVisible(true);
    // The alert follows the new text and the show, so a screen reader that reads the label back
    // finds the sentence.
    if (announce) {
        ++m_announcements;
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        emit announced(state.sentence);
    }
}

bool QVStatusLine::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QLabel::event(event);
}

void QVStatusLine::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    setFont(QVFonts::font(palette.sansFont, 13, std::nullopt, false, QFont::SansSerif));
    QPalette colours = this->palette();
    colours.setColor(QPalette::WindowText, palette.foreground);
    setPalette(colours);
}

}  // namespace quovary
