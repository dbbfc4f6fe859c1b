// SPDX-License-Identifier: MIT
#include "FooterGallery.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/footer/QVAskAI.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVField.h"
#include "quovaryui/footer/QVFlow.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/footer/QVFooterSettings.h"
#include "quovaryui/footer/QVNetworkTransport.h"
#include "quovaryui/footer/QVSendState.h"
#include "quovaryui/footer/QVSubscribeCard.h"
#include "quovaryui/text/QVEyebrow.h"

namespace quovary::gallery {
namespace {

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    layout->addStretch(1);
    return box;
}

QWidget* titled(const QString& title, QWidget* body) {
    return column({new QVEyebrow(title), body}, 14);
}

QLineEdit* lineField(const QString& placeholder, const QString& text, bool capsule) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setText(text);
    QVField::apply(field, capsule);
    return field;
}

QWidget* fieldsSection() {
    auto* details = new QPlainTextEdit;
    details->setPlaceholderText(QStringLiteral("What happened, and what did you expect?"));
    details->setFixedHeight(110);
    QVField::apply(details, false);
    return titled(QStringLiteral("Fields"),
                  column({lineField(QStringLiteral("you@example.com"), {}, true),
                          lineField(QStringLiteral("Summary"),
                                    QStringLiteral("The scan stops at 99%"), false),
                          details}));
}

QWidget* consentSection() {
    const QUrl privacy(footer::privacyURL());
    auto* on = new QVConsentCheck(*consentCopy(QVCapture::newsletter), privacy);
    on->setChecked(true);
    return titled(QStringLiteral("Consent"),
                  column({new QVConsentCheck(QVFooterCopy::feedbackConsent(), privacy), on,
                          new QVConsentCheck(QString(), privacy)}));
}

QWidget* statusSection() {
    auto* box = new QWidget;
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(12);
    for (const QVSendState& state :
         {QVSendState::sending(), QVSendState::done(QVFooterCopy::subscribed()),
          QVSendState::done(QVFooterCopy::preview()),
          QVSendState::done(QVFooterCopy::unreachable()),
          QVSendState::done(QVFooterCopy::failed())}) {
        auto* line = new QVStatusLine;
        line->setState(state);
        lines->addWidget(line);
    }
    return titled(QStringLiteral("Status line"), box);
}

QWidget* flowSection() {
    auto* host = new QWidget;
    auto* flow = new QVFlow(18, 8, host);
    const QStringList labels = {
        QStringLiteral("Zizarer"),         QStringLiteral("Larkspool"),
        QStringLiteral("Welloby"),         QStringLiteral("A product with a long name"),
        QStringLiteral("Filename search"), QStringLiteral("Agent bridge"),
        QStringLiteral("Quovary"),         QStringLiteral("Studio"),
        QStringLiteral("All projects"),    QStringLiteral("Another long product name"),
        QStringLiteral("Privacy"),         QStringLiteral("Feedback")};
    for (const QString& text : labels) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        flow->addWidget(label);
    }
    // In a row beside a stretch, so that the row asks the flow's height for
    // the width it really gets.
    host->setFixedWidth(460);
    auto* line = new QWidget;
    auto* across = new QHBoxLayout(line);
    across->setContentsMargins(0, 0, 0, 0);
    across->addWidget(host);
    across->addStretch(1);
    return titled(QStringLiteral("Flow (wraps at 460 points)"), line);
}

// Sign-up cards: idle, after a send (a keyless client: a preview, nothing
// leaves the machine) and in a narrow column.
QWidget* subscribeSection(QWidget* page) {
    auto* transport = new QVNetworkTransport(page);
    auto* client = new QVFooterClient(std::nullopt, std::nullopt, transport,
                                      QStringLiteral("kit_gallery"), QStringLiteral("1.0"), page);
    const QUrl privacy(footer::privacyURL());
    auto* idle =
        new QVSubscribeCard(QStringLiteral("Zizarer"), QVCapture::newsletter, client, privacy);
    auto* done =
        new QVSubscribeCard(QStringLiteral("Larkspool"), QVCapture::waitlist, client, privacy);
    done->emailField()->setText(QStringLiteral("you@example.com"));
    done->consentCheck()->setChecked(true);
    done->submit();
    auto* narrow =
        new QVSubscribeCard(QStringLiteral("Welloby"), QVCapture::newsletter, client, privacy);
    narrow->setFixedWidth(300);
    auto* box = new QWidget;
    auto* across = new QHBoxLayout(box);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(28);
    across->addWidget(idle, 1, Qt::AlignTop);
    across->addWidget(done, 1, Qt::AlignTop);
    across->addWidget(narrow, 0, Qt::AlignTop);
    return titled(QStringLiteral("Sign-up card: idle, after a preview send, narrow"), box);
}

}  // namespace

QWidget* buildFooterGalleryPage(const QString& presetName) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 44, 48, 56);
    layout->setSpacing(36);
    layout->addWidget(new QVSectionHeader(
        QStringLiteral("QuovaryUI · ") + presetName, QStringLiteral("The Footer"),
        QStringLiteral("Its Controls"),
        QStringLiteral("Fields, consent, the status line of a send and the wrapping flow, drawn "
                       "from the %1 preset.")
            .arg(presetName),
        QVHorizontalAlignment::leading, 44));
    auto* grid = new QWidget;
    auto* columns = new QHBoxLayout(grid);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(28);
    columns->addWidget(new QVCard(24, column({fieldsSection(), consentSection()}, 28)), 1);
    columns->addWidget(new QVCard(24, column({statusSection(), flowSection()}, 28)), 1);
    layout->addWidget(grid);
    layout->addWidget(subscribeSection(page));
    auto* ask = new QVAskAI(QStringLiteral("Zizarer"), QStringLiteral("https://zizarer.invalid"));
    ask->setMaximumWidth(560);
    layout->addWidget(titled(QStringLiteral("Ask AI"), ask));
    layout->addStretch(1);
    return page;
}

}  // namespace quovary::gallery
