// SPDX-License-Identifier: MIT
// The sign-up card: an address, a consent and a send to the footer's client.
#pragma once

#include <QPointer>
#include <QUrl>

#include "quovaryui/components/QVCard.h"
#include "quovaryui/footer/QVFooterTypes.h"
#include "quovaryui/footer/QVSendState.h"

class QLabel;
class QLineEdit;

namespace quovary {

class QVButton;
class QVConsentCheck;
class QVFooterClient;

// Arranges an entry field and its button side by side when the field's
// minimum, the gap and the button's width fit, else stacked with the button
// across the full width.
class QVEntryRow : public QWidget {
    Q_OBJECT

public:
    QVEntryRow(QWidget* field, QWidget* button, QWidget* parent = nullptr);

    static constexpr int kGap = 10;
    static constexpr int kFieldMinimum = 200;
    // The first arrangement that fits: side by side when
    // kFieldMinimum + kGap + buttonWidth <= width. Pure.
    static bool fitsSideBySide(int width, int buttonWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_field;
    QWidget* m_button;
};

// A card with the title ("Get <product> updates" or "Get early access to
// <product>"), a lede, the e-mail field and Subscribe button, the consent
// line and the status line. Subscribe (or Return) works only with consent, a
// valid address (spaces and tabs around it allowed) and no send under way.
// After a send: sent empties the address and the consent; a preview or a
// failure keeps both; the status line says which. A send outlives the card:
// its outcome is dropped when the card is gone. The client is not owned.
// GUI thread.
class QVSubscribeCard : public QVCard {
    Q_OBJECT

public:
    QVSubscribeCard(const QString& product, QVCapture kind, QVFooterClient* client,
                    const QUrl& privacyUrl, QWidget* parent = nullptr);

    static QString title(const QString& product, QVCapture kind);
    static QString lede(QVCapture kind);

    bool canSubscribe() const;
    const QVSendState& state() const { return m_state; }
    QLineEdit* emailField() const { return m_email; }
    QVButton* subscribeButton() const { return m_button; }
    QVConsentCheck* consentCheck() const { return m_consent; }
    QVStatusLine* statusLine() const { return m_status; }

    // Runs the submission (what the button and Return do).
    void submit();

protected:
    bool event(QEvent* event) override;

private:
    void setState(const QVSendState& state);
    void refresh();
    void restyle();

    QString m_product;
    QVCapture m_kind;
    QPointer<QVFooterClient> m_client;
    QLabel* m_lede;
    QLineEdit* m_email;
    QVButton* m_button;
    QVConsentCheck* m_consent;
    QVStatusLine* m_status;
    QVSendState m_state;
};

}  // namespace quovary
