// SPDX-License-Identifier: MIT
// The sign-up card over a client with a fake transport.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>

#include "FakeTransport.h"
#include "TestApp.h"
#include "quovaryui/components/QVButton.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/footer/QVSubscribeCard.h"

using namespace quovary;
using quovary::test::FakeTransport;
using quovary::test::spinUntil;

namespace {

// Drives the sign-up card through a real client whose transport is fake, from typing an address to
// the sentence shown at the end. The rig's key and catalogue id choose the path: a key sends
// directly, a catalogue id alone needs a lookup first, and neither gives a preview without any
// request. Tests fill the form, submit, wait until a request is pending, answer it, and wait for
// the card to finish. The last test checks the row that places field and button.
struct CardRig {
    // Members are initialised before the constructor's body runs, so test::app() is called through
    // the comma operator in the first initialiser that needs it; the operator then passes on key.
    explicit CardRig(std::optional<QString> key = QString("k"),
                     std::optional<QString> catalog = std::nullopt,
                     QVCapture kind = QVCapture::newsletter)
        : client((test::app(), key), catalog, &transport, "Demo", "1.0"),
          card(std::make_unique<QVSubscribeCard>("Zizarer", kind, &client,
                                                 QUrl("https://example.test/privacy"))) {}
    void fill(const QString& email, bool consent) {
        card->emailField()->setText(email);
        card->consentCheck()->setChecked(consent);
    }
    // Done means that the send has ended, not that it succeeded: a 503 gets here too, and only the
    // status line tells the outcomes apart.
    bool done() {
        return spinUntil([&] { return card->state().kind == QVSendState::Kind::done; });
    }

    // The order of these three matters: the client holds the transport's address and the card the
    // client's, so they are built in this order and destroyed in reverse.
    FakeTransport transport;
    QVFooterClient client;
    std::unique_ptr<QVSubscribeCard> card;
};

TEST(SubscribeCard, TextsByKind) {
    EXPECT_EQ(QVSubscribeCard::title("Zizarer", QVCapture::newsletter), "Get Zizarer updates");
    EXPECT_EQ(QVSubscribeCard::title("Zizarer", QVCapture::off), "Get Zizarer updates");
    EXPECT_EQ(QVSubscribeCard::title("Zizarer", QVCapture::waitlist),
              "Get early access to Zizarer");
    EXPECT_TRUE(QVSubscribeCard::lede(QVCapture::waitlist).startsWith("One email"));
    EXPECT_TRUE(QVSubscribeCard::lede(QVCapture::off).startsWith("A short note"));
}

TEST(SubscribeCard, EnablingFollowsConsentAndAddress) {
    struct Case {
        QString email;
        bool consent;
        bool enabled;
    };
    const Case cases[] = {
        {"a@b.co", false, false},
        {"a@b", true, false},
        {" \ta@b.co\t ", true, true},  // spaces and tabs around are fine
        {"a@b.co\n", true, false},     // a line break is not trimmed here
    };
    for (const Case& c : cases) {
        CardRig rig;
        rig.fill(c.email, c.consent);
        EXPECT_EQ(rig.card->subscribeButton()->isEnabled(), c.enabled) << c.email.toStdString();
        // Return in the field must obey the same rule as the button, otherwise the keyboard could
        // send without consent.
        QTest::keyClick(rig.card->emailField(), Qt::Key_Return);
        EXPECT_EQ(rig.card->state().kind == QVSendState::Kind::sending, c.enabled);
    }
}

// Only a successful send clears the address and the consent, which in turn disables the button.
// After a preview or a failure both stay, so the button is enabled again and the user can retry
// without typing.
TEST(SubscribeCard, OutcomesKeepOrClearTheForm) {
    struct Case {
        std::optional<QString> key;
        std::optional<QVHTTPReply> reply;  // none: no request is made
        QString sentence;
        bool cleared;
    };
    const Case cases[] = {
        {QString("k"), QVHTTPReply{{}, true, 201, {}}, QVFooterCopy::subscribed(), true},
        {std::nullopt, std::nullopt, QVFooterCopy::preview(), false},
        {QString("k"), QVHTTPReply{{}, true, 503, {}}, QVFooterCopy::failed(), false},
    };
    for (const Case& c : cases) {
        CardRig rig(c.key);
        rig.fill(" a@b.co", true);
        rig.card->submit();
        // This holds even for the preview, which makes no request: its outcome arrives later
        // through the event loop, not inside submit().
        EXPECT_EQ(rig.card->statusLine()->text(), QVFooterCopy::sending());
        EXPECT_FALSE(rig.card->subscribeButton()->isEnabled());
        rig.card->submit();  // a second send while one runs does nothing
        if (c.reply) {
            ASSERT_TRUE(spinUntil([&] { return !rig.transport.pending.empty(); }));
            EXPECT_EQ(rig.transport.sent.size(), 1u);
            EXPECT_TRUE(rig.transport.sent[0].body.contains(R"("email":"a@b.co")"));
            rig.transport.answer(*c.reply);
        }
        ASSERT_TRUE(rig.done());
        EXPECT_EQ(rig.card->statusLine()->text(), c.sentence);
        EXPECT_EQ(rig.card->emailField()->text().isEmpty(), c.cleared);
        EXPECT_EQ(rig.card->consentCheck()->isChecked(), !c.cleared);
        EXPECT_EQ(rig.card->subscribeButton()->isEnabled(), !c.cleared);
    }
}

// A failed lookup and a failed send read differently: 500 on the lookup gives the unreachable
// sentence, while 503 on a send gives the failed one. With capture off the card ends as failed
// before any request reaches the transport.
TEST(SubscribeCard, UnreachableLookupAndRefusedKind) {
    CardRig lookup(std::nullopt, QString("cat"));
    lookup.fill("a@b.co", true);
    lookup.card->submit();
    ASSERT_TRUE(spinUntil([&] { return !lookup.transport.pending.empty(); }));
    lookup.transport.answer(500);
    ASSERT_TRUE(lookup.done());
    EXPECT_EQ(lookup.card->statusLine()->text(), QVFooterCopy::unreachable());

    CardRig off(QString("k"), std::nullopt, QVCapture::off);
    off.fill("a@b.co", true);
    off.card->submit();
    ASSERT_TRUE(off.done());
    EXPECT_EQ(off.card->statusLine()->text(), QVFooterCopy::failed());
    EXPECT_TRUE(off.transport.sent.empty());
}

TEST(SubscribeCard, ClosingMidSendDropsTheOutcome) {
    CardRig rig;
    rig.fill("a@b.co", true);
    rig.card->submit();
    ASSERT_TRUE(spinUntil([&] { return !rig.transport.pending.empty(); }));
    // Only the card goes; the client and the transport live on in the rig, so the answer still
    // reaches the client, which has to drop it. The test passes by not crashing.
    rig.card.reset();
    rig.transport.answer(201);  // must not touch the gone card
    QCoreApplication::processEvents();
    SUCCEED();
}

// The limit is the button's width plus 210 for the field's minimum and the gap: a 120-point button
// fits at 330 but not at 329.
TEST(EntryRow, SideBySideOnlyWhenItFits) {
    struct Case {
        int width;
        int button;
        bool side;
    };
    const Case cases[] = {{400, 120, true}, {330, 120, true}, {329, 120, false}, {150, 100, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(QVEntryRow::fitsSideBySide(c.width, c.button), c.side) << c.width;
    }
    test::app();
    auto* field = new QLineEdit;  // the row owns both
    auto* button = QVButton::qvSolid("Subscribe");
    const int side = QVEntryRow::kFieldMinimum + QVEntryRow::kGap + button->sizeHint().width();
    QVEntryRow row(field, button);
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    row.resize(side - 1, row.heightForWidth(side - 1));
    QCoreApplication::processEvents();
    // Stacked: the button is as wide as it may be, under the field.
    EXPECT_EQ(button->geometry().width(), side - 1);
    EXPECT_GT(button->geometry().top(), field->geometry().bottom());
    // One point wider than before is exactly enough: the field gets its bare minimum and the
    // button starts right after the gap.
    row.resize(side, row.heightForWidth(side));
    QCoreApplication::processEvents();
    EXPECT_EQ(field->geometry().width(), QVEntryRow::kFieldMinimum);
    EXPECT_EQ(button->geometry().left(), QVEntryRow::kFieldMinimum + QVEntryRow::kGap);
}

}  // namespace
