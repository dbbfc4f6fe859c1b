// SPDX-License-Identifier: MIT
// The studio footer, its strip and the product links' rules.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

#include "FakeTransport.h"
#include "TestApp.h"
#include "quovaryui/components/QVButton.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVFeedbackForm.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVStudioFooter.h"
#include "quovaryui/footer/QVSubscribeCard.h"

using namespace quovary;
using quovary::test::FakeTransport;
using quovary::test::spinUntil;

namespace {

// Covers the footer from its link rules up to the open feedback sheet. Tables first pin how
// sibling links are filtered and how a ref is added to a URL; the footer tests then build a whole
// footer on a fake transport and follow the same rules into the strip. Requests wait in the
// transport until the test answers them, so a test spins the event loop until the expected number
// is pending, answers, and spins again for the outcome. That makes it possible to hold two sends
// open at once and count the key lookups behind them.
QVStudioLink link(const QString& label, const QString& url = "https://x.test/") {
    return {label, QUrl(url)};
}

QStringList labels(const std::vector<QVStudioLink>& links) {
    QStringList out;
    for (const auto& l : links) {
        out.append(l.label);
    }
    return out;
}

// Labels are compared whole and untrimmed, with only case ignored: "ZIZARER" is dropped, while
// "Zizarer " with its trailing space and "Zizarer2" stay. The order of the remaining links is
// kept, and an empty product drops an empty label.
TEST(StudioLink, SiblingsDropOnlyTheProductIgnoringCase) {
    struct Case {
        QString product;
        std::vector<QVStudioLink> links;
        QStringList kept;
    };
    const Case cases[] = {
        {"Zizarer", {}, {}},
        {"Zizarer", {link("Zizarer")}, {}},
        {"Zizarer", {link("Larkspool"), link("ZIZARER"), link("Welloby")}, {"Larkspool", "Welloby"}},
        {"Zizarer", {link("Zizarer "), link("Zizarer2")}, {"Zizarer ", "Zizarer2"}},
        {"", {link(""), link("A")}, {"A"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels(QVStudioLink::siblings(c.product, c.links)), c.kept)
            << c.product.toStdString();
    }
    // The kit's own list is fixed and parses.
    EXPECT_FALSE(QVStudioLink::studio().empty());
    for (const auto& l : QVStudioLink::studio()) {
        EXPECT_TRUE(l.url.isValid() && l.url.scheme() == "https") << l.label.toStdString();
    }
    EXPECT_TRUE(QVStudioLink::allProjects().isValid());
}

// Existing items named exactly "ref" are all removed and the new one goes at the end of the query,
// before any fragment. The match is case-sensitive, so "Ref" stays. A missing or empty ref leaves
// these URLs alone, but one of two spaces counts as a value and is encoded.
TEST(StudioLink, ReferredPutsOneRefLast) {
    struct Case {
        QString url;
        std::optional<QString> ref;
        QString expected;
    };
    const Case cases[] = {
        {"https://a.test/p", std::nullopt, "https://a.test/p"},
        {"https://a.test/p", QString(""), "https://a.test/p"},
        {"https://a.test/p", QString("zz"), "https://a.test/p?ref=zz"},
        {"https://a.test/p?ref=old&x=1", QString("zz"), "https://a.test/p?x=1&ref=zz"},
        {"https://a.test/p?a=1&ref=o&b=2&ref=p", QString("zz"), "https://a.test/p?a=1&b=2&ref=zz"},
        {"https://a.test/p?Ref=keep", QString("zz"), "https://a.test/p?Ref=keep&ref=zz"},
        {"https://a.test/p?x=a%20b", QString("zz"), "https://a.test/p?x=a%20b&ref=zz"},
        {"https://a.test/p#top", QString("zz"), "https://a.test/p?ref=zz#top"},
        // Not trimmed; nothing in the value can end it or start another item.
        {"https://a.test/", QString("  "), "https://a.test/?ref=%20%20"},
        {"https://a.test/", QString("a&b=c#d+e"), "https://a.test/?ref=a%26b%3Dc%23d%2Be"},
        {"https://a.test/", QString::fromUtf8("caf\xC3\xA9"), "https://a.test/?ref=caf%C3%A9"},
    };
    for (const Case& c : cases) {
        const QUrl out = QVStudioLink{"A", QUrl(c.url)}.referred(c.ref);
        // FullyEncoded is needed to see the escapes: the default form of toString() decodes some
        // of them, such as %20, and would hide a difference.
        EXPECT_EQ(out.toString(QUrl::FullyEncoded), c.expected) << c.url.toStdString();
    }
    const QUrl broken("http://[::1");  // not valid: unchanged
    EXPECT_EQ(QVStudioLink({"A", broken}).referred(QString("zz")), broken);
}

struct FooterRig {
    explicit FooterRig(QVStudioFooter::Setup setup) {
        test::app();
        footer = std::make_unique<QVStudioFooter>(setup, &transport);
        footer->setAttribute(Qt::WA_DontShowOnScreen);
        footer->resize(720, 1200);
        footer->show();
    }
    // Declared before the footer, so it is built first and destroyed last; the footer is given its
    // address and must not outlive it.
    FakeTransport transport;
    std::unique_ptr<QVStudioFooter> footer;
};

// The second studio link is the product itself in another case, so the strip shows two of the
// three and adds "All projects". The first link already has a query, which shows that a ref is
// appended and does not replace it.
QVStudioFooter::Setup setup(QVCapture capture, std::optional<QString> catalog) {
    QVStudioFooter::Setup s;
    s.product = "Zizarer";
    s.url = "https://zizarer.test";
    s.privacyUrl = QUrl("https://example.test/privacy");
    s.catalogId = std::move(catalog);
    s.capture = capture;
    s.studio = {link("Larkspool", "https://l.test/?a=1"), link("zizarer"), link("Welloby")};
    s.screen = "storage";
    return s;
}

TEST(StudioFooter, StripLinksCarryTheCatalogueIdButAllProjectsNever) {
    struct Case {
        std::optional<QString> catalog;
        QString larkspool;
    };
    const Case cases[] = {
        {std::nullopt, "https://l.test/?a=1"},
        {QString(""), "https://l.test/?a=1"},
        {QString("  "), "https://l.test/?a=1&ref=%20%20"},  // absent for the client only
        {QString("zz"), "https://l.test/?a=1&ref=zz"},
    };
    for (const Case& c : cases) {
        FooterRig rig(setup(QVCapture::off, c.catalog));
        const auto links = rig.footer->strip()->links();
        ASSERT_EQ(links.size(), 3);  // Larkspool, Welloby, All projects
        EXPECT_EQ(links[0]->text(), "Larkspool");
        EXPECT_EQ(links[0]->target().toString(QUrl::FullyEncoded), c.larkspool);
        EXPECT_EQ(links[1]->text(), "Welloby");
        EXPECT_EQ(links[2]->text(), "All projects");
        EXPECT_EQ(links[2]->target(), QVStudioLink::allProjects());
        QList<QUrl> opened;
        // The opener takes the place of opening a browser, so the key press can be checked by the
        // URL it hands over.
        rig.footer->strip()->setOpener([&](const QUrl& url) { opened.append(url); });
        links[2]->setFocus();
        QTest::keyClick(links[2], Qt::Key_Space);
        EXPECT_EQ(opened, QList<QUrl>{QVStudioLink::allProjects()});
        EXPECT_FALSE(rig.footer->subscribeCard());  // capture off: no sign-up
    }
}

TEST(StudioFooter, OneClientServesTheCardAndTheFeedbackSheet) {
    FooterRig rig(setup(QVCapture::newsletter, QString("cat")));
    ASSERT_TRUE(rig.footer->subscribeCard());
    EXPECT_FALSE(rig.footer->showsFeedback());
    rig.footer->feedbackButton()->click();
    ASSERT_TRUE(rig.footer->showsFeedback());
    QDialog* sheet = rig.footer->feedbackSheet();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 500);
    QVFeedbackForm* form = rig.footer->feedbackForm();
    ASSERT_TRUE(form);

    // Both send at once: the shared client looks the key up once for both.
    rig.footer->subscribeCard()->emailField()->setText("a@b.co");
    // The card and the form submit before anything is answered, so both need the key while its
    // lookup is still open. One pending request at this point means they wait on the same lookup;
    // after the answer their two sends go out together.
    rig.footer->subscribeCard()->consentCheck()->setChecked(true);
    rig.footer->subscribeCard()->submit();
    form->summaryField()->setText("Scan stops");
    form->detailsField()->setPlainText("It waits at 99%");
    form->consentCheck()->setChecked(true);
    form->submit();
    ASSERT_TRUE(spinUntil([&] { return rig.transport.pending.size() == 1; }));
    rig.transport.answer(200, R"({"api_key":"K1"})");
    ASSERT_TRUE(spinUntil([&] { return rig.transport.pending.size() == 2; }));
    EXPECT_EQ(rig.transport.lookups(), 1);
    // Index 0 is the lookup itself, made before there was a key, so the header check starts at 1.
    for (std::size_t i = 1; i < rig.transport.sent.size(); ++i) {
        EXPECT_EQ(rig.transport.sent[i].header("X-Project-Key"), "K1");
    }
    rig.transport.answer(201);
    rig.transport.answer(201);
    ASSERT_TRUE(spinUntil([&] { return form->state().kind == QVSendState::Kind::done; }));

    // The form's close action closes the sheet; a new one starts afresh.
    form->closeButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !rig.footer->showsFeedback(); }));
    rig.footer->openFeedback();
    ASSERT_TRUE(rig.footer->feedbackForm());
    EXPECT_EQ(rig.footer->feedbackForm()->state().kind, QVSendState::Kind::idle);

    rig.footer->feedbackSheet()->close();
    ASSERT_TRUE(spinUntil([&] { return !rig.footer->showsFeedback(); }));

    // The sheet goes with the footer (and its client), also when it hangs
    // on a window the footer only sits in.
    QWidget window;
    // The window now counts the footer as its child although rig.footer still owns it. The footer
    // must be reset before the window is destroyed, or both would delete it.
    rig.footer->setParent(&window);
    rig.footer->openFeedback();
    QPointer<QDialog> open(rig.footer->feedbackSheet());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->parentWidget(), &window);
    // The sheet is a child of the window, so Qt's parent rule does not remove it with the footer;
    // the footer has to. No events run before the next line, so a deferred delete would come too
    // late.
    rig.footer.reset();
    EXPECT_TRUE(open.isNull());
}

// Name and version are global to the process, so both are saved first and put back at the end for
// the tests that follow. With an empty name only a non-empty identifier is required, not a certain
// value.
TEST(StudioFooter, ClientIdentityFromTheApplication) {
    test::app();
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("");
    EXPECT_EQ(QVStudioFooter::clientVersion(), "unknown");
    QCoreApplication::setApplicationVersion("2.1");
    EXPECT_EQ(QVStudioFooter::clientVersion(), "2.1");
    QCoreApplication::setApplicationName("");
    EXPECT_EQ(QVStudioFooter::appIdentifier().isEmpty(), false);
    // The checks above use EXPECT, which continues after a failure, so the restoring lines still
    // run; an ASSERT would return early and skip them.
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
}

}  // namespace
