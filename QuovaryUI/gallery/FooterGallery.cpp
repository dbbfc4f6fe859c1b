// SPDX-License-Identifier: MIT
#include "FooterGallery.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/footer/QVAskAI.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVFeedbackForm.h"
#include "quovaryui/footer/QVField.h"
#include "quovaryui/footer/QVFlow.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/footer/QVFooterSettings.h"
#include "quovaryui/footer/QVNetworkTransport.h"
#include "quovaryui/footer/QVSendState.h"
#include "quovaryui/footer/QVStudioFooter.h"
#include "quovaryui/footer/QVSubscribeCard.h"
#include "quovaryui/text/QVEyebrow.h"

namespace quovary::gallery {

// Builds the footer page of the gallery. buildFooterGalleryPage creates the page, then stacks one
// section after another, and the section functions put sample widgets into fixed states: fresh,
// ticked, filled in or already submitted. Widgets are made without a parent and gain one when a
// layout takes them, so they end up in the page's tree. Sections that need a transport or a client
// take the page as an argument and pass it on as their owner, which is why the page has to exist
// first. The column, titled and row helpers hold the layout rules the sections share.
QWidget* galleryColumn(std::initializer_list<QWidget*> widgets, int spacing) {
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

QWidget* galleryTitled(const QString& title, QWidget* body) {
    return galleryColumn({new QVEyebrow(title), body}, 14);
}

// The equal stretch factors divide the width evenly unless a widget has a fixed or maximum width,
// in which case the others take up the rest. Top alignment keeps a short widget at its own height
// instead of stretching it to match the tallest one.
QWidget* galleryRow(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* box = new QWidget;
    auto* across = new QHBoxLayout(box);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(spacing);
    for (QWidget* w : widgets) {
        across->addWidget(w, 1, Qt::AlignTop);
    }
    return box;
}

namespace {

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    return galleryColumn(widgets, spacing);
}

QWidget* titled(const QString& title, QWidget* body) {
    return galleryTitled(title, body);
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
    // A plain text edit expands vertically by default, so without a fixed height it would compete
    // with the column's closing stretch for spare room.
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
    // The consent text is dereferenced without a check, so the capture named here has to be one
    // that has consent text.
    auto* on = new QVConsentCheck(*consentCopy(QVCapture::newsletter), privacy);
    on->setChecked(true);
    // Three cases in order: an unticked box with the feedback wording, the ticked newsletter box,
    // and a box whose text is empty.
    return titled(QStringLiteral("Consent"),
                  column({new QVConsentCheck(QVFooterCopy::feedbackConsent(), privacy), on,
                          new QVConsentCheck(QString(), privacy)}));
}

QWidget* statusSection() {
    auto* box = new QWidget;
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(12);
    // The list of temporaries lives until the loop ends, so binding each state by reference is
    // valid. An ended send is a done state whatever its outcome: the success, preview, unreachable
    // and failed lines differ in their text alone.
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
        // Plain text stops QLabel from guessing the format and treating a label that looks like
        // markup as rich text.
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

// A keyless client owned by `page`: every send is a preview, nothing leaves
// the machine.
QVFooterClient* previewClient(QWidget* page) {
    // Each call makes its own transport and client, both handed the page as owner, so the cards
    // and the feedback forms do not share a client.
    auto* transport = new QVNetworkTransport(page);
    return new QVFooterClient(std::nullopt, std::nullopt, transport,
                              QStringLiteral("kit_gallery"), QStringLiteral("1.0"), page);
}

// Sign-up cards: idle, after a send (a keyless client: a preview, nothing
// leaves the machine) and in a narrow column.
QWidget* subscribeSection(QWidget* page) {
    // One client serves all three cards below.
    QVFooterClient* client = previewClient(page);
    const QUrl privacy(footer::privacyURL());
    auto* idle =
        new QVSubscribeCard(QStringLiteral("Zizarer"), QVCapture::newsletter, client, privacy);
    auto* done =
        new QVSubscribeCard(QStringLiteral("Larkspool"), QVCapture::waitlist, client, privacy);
    // The address and the consent tick go in before submit(), so the card is submitted as a
    // completed form.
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
    // Stretch 0 leaves this card at its fixed 300 while the other two share the rest. In a box
    // 1084 wide, 1084 - 300 - 2 x 28 leaves 728, or 364 for each of them if their minimum widths
    // allow it.
    across->addWidget(narrow, 0, Qt::AlignTop);
    return titled(QStringLiteral("Sign-up card: idle, after a preview send, narrow"), box);
}

// Feedback forms: fresh, and filled with a screenshot after a preview send.
QWidget* feedbackSection(QWidget* page) {
    QVFooterClient* client = previewClient(page);
    const QUrl privacy(footer::privacyURL());
    // The callback is empty, so whenever the form calls it the page stays as it is.
    auto* idle = new QVFeedbackForm(QStringLiteral("Zizarer"), QStringLiteral("storage"), client,
                                    privacy, [] {});
    auto* done = new QVFeedbackForm(QStringLiteral("Zizarer"), QStringLiteral("storage"), client,
                                    privacy, [] {});
    done->typePicker()->setType(QVFeedbackType::bug);
    done->summaryField()->setText(QStringLiteral("The scan stops at 99%"));
    done->detailsField()->setPlainText(
        QStringLiteral("Scanning my home folder stops just before the end and waits."));
    // The folder and the file in it are deleted when dir goes out of scope, so attaching and
    // submitting both have to happen before this function returns.
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("scan-stops-at-99.png"));
    QFile file(shot);
    if (file.open(QIODevice::WriteOnly)) {
        // Writes just the eight-byte PNG signature, with no image data after it. This overload of
        // write stops at the terminating zero, which works because the signature contains no zero
        // byte.
        file.write("\x89PNG\r\n\x1a\n");
        // Closing flushes the buffered bytes to disk. The QFile object lives to the end of the
        // function, so without this the form could be given the path of a file that is still
        // empty.
        file.close();
    }
    done->attachScreenshot(shot);
    done->consentCheck()->setChecked(true);
    done->submit();
    for (QVFeedbackForm* form : {idle, done}) {
        // Equal fixed sizes make the two states comparable side by side. They need 2 x 500 + 28 =
        // 1028, which fits the 1084 left between the page margins at the default width of 1180.
        form->setFixedSize(500, 740);
    }
    return titled(QStringLiteral("Feedback form: fresh, and after a preview send"),
                  galleryRow({idle, done}));
}

QWidget* chipSection() {
    // No name is set on this one, which gives the first of the three cases in the title.
    auto* none = new QVScreenshotChip;
    auto* named = new QVScreenshotChip;
    named->setName(QStringLiteral("screenshot.png"));
    auto* longName = new QVScreenshotChip;
    longName->setName(QStringLiteral(
        "a-very-long-screenshot-name-taken-on-the-seventeenth-of-december-at-noon.png"));
    // The limit makes the long name compete for room instead of letting the chip grow with its
    // text.
    longName->setMaximumWidth(300);
    auto* row = new QWidget;
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(14);
    across->addWidget(none);
    across->addWidget(named);
    across->addWidget(longName);
    across->addStretch(1);
    return titled(QStringLiteral("Screenshot chip: none, a name, a long name"), row);
}

QWidget* studioSection(QWidget* page) {
    // The footers take the transport directly, so unlike the card and form sections this one makes
    // no client.
    auto* transport = new QVNetworkTransport(page);
    QVStudioFooter::Setup setup;
    setup.product = QStringLiteral("Zizarer");
    setup.url = QStringLiteral("https://zizarer.quovary.invalid");
    setup.summary = QStringLiteral(
        "Sees where the space on this computer went, and gives it back safely.");
    setup.privacyUrl = QUrl(footer::privacyURL());
    setup.catalogId = QStringLiteral("zizarer");
    setup.capture = QVCapture::waitlist;
    setup.studio = QVStudioLink::studio();
    setup.legal = QStringLiteral("\u00a9 2026 Quovary. Made with care.");
    setup.screen = QStringLiteral("gallery");
    auto* full = new QVStudioFooter(setup, transport);
    // The same setup is edited for the second footer. Sign-up is turned off, the optional summary
    // and legal line are emptied and the product changes; fields not touched here, such as the
    // privacy link and the screen, keep their values from the first footer.
    setup.capture = QVCapture::off;
    setup.summary.reset();
    setup.legal.reset();
    setup.product = QStringLiteral("Larkspool");
    auto* bare = new QVStudioFooter(setup, transport);
    bare->setFixedWidth(420);
    // The narrow footer stays at 420 and the full one gets the remainder: 1084 - 48 - 420 = 616 at
    // the default width.
    return titled(QStringLiteral("Studio footer: waitlist, summary and legal; no sign-up, narrow"),
                  galleryRow({full, bare}, 48));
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
    // Equal stretch gives each card half the grid. At the default width that is (1084 - 28) / 2 =
    // 528, and 528 - 2 x 24 of padding leaves 480, enough for the 460 wide flow sample.
    columns->addWidget(new QVCard(24, column({fieldsSection(), consentSection()}, 28)), 1);
    columns->addWidget(new QVCard(24, column({statusSection(), flowSection()}, 28)), 1);
    layout->addWidget(grid);
    layout->addWidget(subscribeSection(page));
    auto* ask = new QVAskAI(QStringLiteral("Zizarer"), QStringLiteral("https://zizarer.invalid"));
    ask->setMaximumWidth(560);
    layout->addWidget(titled(QStringLiteral("Ask AI"), ask));
    layout->addWidget(feedbackSection(page));
    layout->addWidget(chipSection());
    layout->addWidget(studioSection(page));
    // Takes the spare height when the window is taller than the content, so the sections are not
    // spread apart.
    layout->addStretch(1);
    return page;
}

}  // namespace quovary::gallery
