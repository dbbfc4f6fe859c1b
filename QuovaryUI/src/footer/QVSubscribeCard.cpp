// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVSubscribeCard.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "quovaryui/components/QVButton.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVField.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Shows a card that takes an email address and consent and sends them as a subscription.
// QVEntryRow places field and button side by side or stacked, depending on the width. In
// QVSubscribeCard, edits and consent toggles run refresh, which enables the button while
// canSubscribe holds. A click or the Return key runs submit, which checks again, passes the
// request to the client and shows the outcome through setState. m_state records the stage and
// blocks a second send while one is running.
QVEntryRow::QVEntryRow(QWidget* field, QWidget* button, QWidget* parent)
    : QWidget(parent), m_field(field), m_button(button) {
    field->setParent(this);
    button->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// An exact fit counts as fitting. heightForWidth and resizeEvent both decide through this test, so
// the height the row asks for matches the arrangement it then uses.
bool QVEntryRow::fitsSideBySide(int width, int buttonWidth) {
    return kFieldMinimum + kGap + buttonWidth <= width;
}

int QVEntryRow::heightForWidth(int width) const {
    const int field = m_field->sizeHint().height();
    const int button = m_button->sizeHint().height();
    return fitsSideBySide(width, m_button->sizeHint().width()) ? std::max(field, button)
                                                               : field + kGap + button;
}

// This width is the narrowest that passes fitsSideBySide, so the preferred height is that of a
// single row.
QSize QVEntryRow::sizeHint() const {
    const int width = kFieldMinimum + kGap + m_button->sizeHint().width();
    return {width, heightForWidth(width)};
}

// At kFieldMinimum there is no room left for the gap and a button, so this height is the stacked
// one: field, gap and button.
QSize QVEntryRow::minimumSizeHint() const {
    return {std::max(kFieldMinimum, m_button->minimumSizeHint().width()),
            heightForWidth(kFieldMinimum)};
}

void QVEntryRow::resizeEvent(QResizeEvent*) {
    const QSize button = m_button->sizeHint();
    const int fieldHeight = m_field->sizeHint().height();
    if (fitsSideBySide(width(), button.width())) {
        // The taller of the two sets the row height and the other is centred in it: a field 40
        // high beside a button 32 high puts the button at y = 4. The button keeps its hinted width
        // and the field takes the rest.
        const int row = std::max(fieldHeight, button.height());
        const int fieldWidth = width() - kGap - button.width();
        m_field->setGeometry(0, (row - fieldHeight) / 2, fieldWidth, fieldHeight);
        m_button->setGeometry(fieldWidth + kGap, (row - button.height()) / 2, button.width(),
                              button.height());
    } else {
        m_field->setGeometry(0, 0, width(), fieldHeight);
        m_button->setGeometry(0, fieldHeight + kGap, width(), button.height());
    }
}

QString QVSubscribeCard::title(const QString& product, QVCapture kind) {
    return kind == QVCapture::waitlist ? tr("Get early access to %1").arg(product)
                                       : tr("Get %1 updates").arg(product);
}

QString QVSubscribeCard::lede(QVCapture kind) {
    return kind == QVCapture::waitlist
               ? tr("One email when it's ready for you. No spam, and you can leave with one "
                    "click.")
               : tr("A short note when something new ships. No spam, and you can leave with one "
                    "click.");
}

QVSubscribeCard::QVSubscribeCard(const QString& product, QVCapture kind, QVFooterClient* client,
                                 const QUrl& privacyUrl, QWidget* parent)
    : QVCard(24, nullptr, parent),
      m_product(product),
      m_kind(kind),
      m_client(client),
      m_lede(new QLabel(lede(kind))),
      m_email(new QLineEdit),
      m_button(QVButton::qvSolid(tr("Subscribe"))),
      m_consent(new QVConsentCheck(consentCopy(kind).value_or(QString()), privacyUrl)),
      m_status(new QVStatusLine) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* display = new QVDisplay(title(product, kind), std::nullopt, 26);
    m_lede->setTextFormat(Qt::PlainText);
    m_lede->setWordWrap(true);
    header->addWidget(display);
    header->addWidget(m_lede);
    column->addLayout(header);

    m_email->setPlaceholderText(QStringLiteral("you@example.com"));
    m_email->setAccessibleName(tr("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    m_email->setMinimumWidth(QVEntryRow::kFieldMinimum);
    QVField::apply(m_email, true);
    column->addWidget(new QVEntryRow(m_email, m_button));
    column->addWidget(m_consent);
    column->addWidget(m_status);
    column->addStretch(1);
    setContent(content);

    connect(m_email, &QLineEdit::textChanged, this, &QVSubscribeCard::refresh);
    connect(m_email, &QLineEdit::returnPressed, this, &QVSubscribeCard::submit);
    connect(m_consent, &QVConsentCheck::toggled, this, &QVSubscribeCard::refresh);
    connect(m_button, &QAbstractButton::clicked, this, &QVSubscribeCard::submit);
    // No signal has fired yet, so the button's first enabled state has to be worked out here.
    refresh();
    restyle();
}

bool QVSubscribeCard::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QVCard::event(event);
}

void QVSubscribeCard::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    m_lede->setFont(QVFonts::font(palette.textFont, 16, std::nullopt, false, QFont::Serif));
    QPalette colours = m_lede->palette();
    colours.setColor(QPalette::WindowText, palette.mutedForeground);
    m_lede->setPalette(colours);
}

// Needs ticked consent, no send in progress and an address that passes isEmail. An address for
// which trimmedOption gives no value is tested as an empty string. A done state does not block, so
// the user can try again after a failure.
bool QVSubscribeCard::canSubscribe() const {
    const QString address = QVFooterClient::trimmedOption(m_email->text()).value_or(QString());
    return m_consent->isChecked() && m_state.kind != QVSendState::Kind::sending &&
           QVFooterClient::isEmail(address);
}

void QVSubscribeCard::refresh() {
    m_button->setEnabled(canSubscribe());
}

void QVSubscribeCard::setState(const QVSendState& state) {
    // m_state has to change before refresh, which reads it through canSubscribe to set the button.
    m_state = state;
    m_status->setState(state);
    refresh();
}

void QVSubscribeCard::submit() {
    // Return in the field gets here even while the button is disabled, so the conditions are
    // tested again.
    if (!canSubscribe() || !m_client) {
        return;
    }
    // Set before the request starts, so a reply that arrives at once is not overwritten by the
    // sending state, and a second submit is refused meanwhile.
    setState(QVSendState::sending());
    // The card may be destroyed before the reply arrives. The pointer is then null and the
    // callback returns without touching it.
    QPointer<QVSubscribeCard> self(this);
    m_client->subscribe(
        m_email->text(), m_kind, m_consent->isChecked(), [self](QVFooterOutcome outcome) {
            if (!self) {
                return;
            }
            if (outcome.isSent()) {
                // Clearing the inputs fires refresh while m_state is still sending, so the button
                // stays disabled until setState below. The other two outcomes keep the input for
                // another try.
                self->m_email->clear();
                self->m_consent->setChecked(false);
                self->setState(QVSendState::done(QVFooterCopy::subscribed()));
            } else if (outcome.isPreview()) {
                self->setState(QVSendState::done(QVFooterCopy::preview()));
            } else {
                // A failure is also passed on as done, so the status line shows and announces it
                // just as it does a success.
                self->setState(QVSendState::done(QVFooterCopy::failure(outcome.error)));
            }
        });
}

}  // namespace quovary
