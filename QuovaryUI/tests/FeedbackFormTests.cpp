// SPDX-License-Identifier: MIT
// The feedback form over a client with a fake transport.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "FakeTransport.h"
#include "TestApp.h"
#include "quovaryui/components/QVButton.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVFeedbackForm.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"

using namespace quovary;
using quovary::test::FakeTransport;
using quovary::test::spinUntil;

namespace {

// Drives a real feedback form and a real client over a fake transport, and checks what the form
// shows, what it sends and what it keeps. FormRig wires the three together. A test fills the
// fields, submits, spins the event loop until a request is pending, answers it by hand and waits
// for the done state. How the rig is built picks the path: a key leads straight to the feedback
// request, a catalog without a key leads to a lookup first, and neither ends in the preview
// sentence with no request.
struct FormRig {
    // The comma expression calls test::app() and then yields key, so the application exists before
    // the client and the form's widgets are built. The close callback captures this, so a rig has
    // to stay where it was constructed.
    explicit FormRig(std::optional<QString> key = QString("k"),
                     std::optional<QString> catalog = std::nullopt)
        : client((test::app(), key), catalog, &transport, "Demo", "1.0"),
          form(std::make_unique<QVFeedbackForm>("Zizarer", "storage", &client,
                                                QUrl("https://example.test/privacy"),
                                                [this] { ++closes; })) {}
    void fill(const QString& title, const QString& details, const QString& email, bool consent) {
        form->summaryField()->setText(title);
        form->detailsField()->setPlainText(details);
        form->emailField()->setText(email);
        form->consentCheck()->setChecked(consent);
    }
    void fillComplete() { fill("Scan stops", "At 99% it waits", "", true); }
    // Returns false if the state has not become done within spinUntil's five seconds, so callers
    // assert on it. It dereferences form and can't be used after form.reset().
    bool done() {
        return spinUntil([&] { return form->state().kind == QVSendState::Kind::done; });
    }

    // Declaration order matters here: the client takes a pointer to the transport and the form one
    // to the client. Members are destroyed in reverse, so each user goes before what it points to.
    FakeTransport transport;
    QVFooterClient client;
    int closes = 0;
    std::unique_ptr<QVFeedbackForm> form;
};

// A file of `size` bytes in `dir`; its path.
QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    // The file is closed and flushed when this object goes out of scope, so the full size is on
    // disk once the caller has the path.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(static_cast<qsizetype>(size), 'x'));
    return path;
}

TEST(FeedbackForm, SendNeedsConsentAndACompleteDraft) {
    struct Case {
        QString title;
        QString details;
        QString email;
        bool consent;
        bool enabled;
    };
    // The rows sit on both sides of each limit: a title of 120 characters passes and 121 fails,
    // and details of three characters are too few. An empty email is allowed, but a malformed one
    // blocks sending even though the field is optional.
    const Case cases[] = {
        {"Scan stops", "It waits", "", true, true},
        {"Scan stops", "It waits", "", false, false},
        {QString(120, 'a'), "It waits", "", true, true},
        {QString(121, 'a'), "It waits", "", true, false},
        {"Scan stops", "abc", "", true, false},
        {"Scan stops", " abc \n", "", true, false},  // trimmed before counting
        {"Scan stops", "It waits", "me@", true, false},
        {"Scan stops", "It waits", " me@example.com ", true, true},
        // One user-perceived character: a family emoji made of seven code points.
        {QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91"
                           "\xA7"),
         "It waits", "", true, true},
        {"   ", "It waits", "", true, false},
    };
    for (const Case& c : cases) {
        FormRig rig;
        rig.fill(c.title, c.details, c.email, c.consent);
        EXPECT_EQ(rig.form->sendButton()->isEnabled(), c.enabled) << c.title.toStdString();
        EXPECT_EQ(rig.form->canSend(), c.enabled);
        // Return in a field is a second way to send, so a disabled button alone would not be
        // enough. The state is read without spinning the event loop, which means sending has to
        // begin within the key press itself.
        QTest::keyClick(rig.form->summaryField(), Qt::Key_Return);
        EXPECT_EQ(rig.form->state().kind == QVSendState::Kind::sending, c.enabled)
            << c.title.toStdString() << " / " << c.details.toStdString();
    }
}

TEST(FeedbackForm, OutcomesClearOrKeepTheDraft) {
    struct Case {
        std::optional<QString> key;
        std::optional<QVHTTPReply> reply;  // none: no request is made
        QString sentence;
        bool cleared;
    };
    // Only the 201 row clears the draft. The row without a key has no reply, because that send
    // ends in the preview sentence before the transport is reached.
    const Case cases[] = {
        {QString("k"), QVHTTPReply{{}, true, 201, {}},
         "Thanks, it reached the person who builds Zizarer.", true},
        {std::nullopt, std::nullopt, QVFooterCopy::preview(), false},
        {QString("k"), QVHTTPReply{{}, true, 503, {}}, QVFooterCopy::failed(), false},
        {QString("k"), QVHTTPReply{"refused", false, 0, {}}, QVFooterCopy::failed(), false},
    };
    QTemporaryDir dir;
    // Sixteen bytes of 'x' make a run that can be searched for in the request body below.
    const QString shot = makeFile(dir, "shot.png", 16);
    for (const Case& c : cases) {
        FormRig rig(c.key);
        rig.form->typePicker()->setType(QVFeedbackType::bug);
        rig.fillComplete();
        ASSERT_TRUE(rig.form->attachScreenshot(shot));
        rig.form->submit();
        // Checked before any event runs: submit() has to show the sending sentence and disable the
        // button itself, not on a later turn of the event loop.
        EXPECT_EQ(rig.form->statusLine()->text(), QVFooterCopy::sending());
        EXPECT_FALSE(rig.form->sendButton()->isEnabled());
        rig.form->submit();  // a second send while one runs does nothing
        QTest::keyClick(rig.form->emailField(), Qt::Key_Return);
        // Fields stay live while sending; what is typed now goes with a
        // success and stays after anything else.
        EXPECT_TRUE(rig.form->summaryField()->isEnabled());
        // Changes the title after submit. The body checked below must still hold "Scan stops" with
        // its closing quote right behind it, so the request has to use the draft as it was when
        // submitted.
        rig.form->summaryField()->setText("Scan stops at 99%");
        if (c.reply) {
            ASSERT_TRUE(spinUntil([&] { return !rig.transport.pending.empty(); }));
            // Exactly one request, although submit() ran twice and Return was pressed as well.
            ASSERT_EQ(rig.transport.sent.size(), 1u);
            EXPECT_TRUE(rig.transport.sent[0].body.contains("xxxxxxxxxxxxxxxx"));
            EXPECT_TRUE(rig.transport.sent[0].body.contains(R"("title":"Scan stops")"));
            rig.transport.answer(*c.reply);
        }
        ASSERT_TRUE(rig.done());
        EXPECT_EQ(rig.form->statusLine()->text(), c.sentence);
        EXPECT_EQ(rig.form->summaryField()->text().isEmpty(), c.cleared);
        EXPECT_EQ(rig.form->detailsField()->toPlainText().isEmpty(), c.cleared);
        // Consent goes with the draft: a success unticks it, while any other outcome leaves it
        // ticked so that the same draft can be sent again.
        EXPECT_EQ(rig.form->consentCheck()->isChecked(), !c.cleared);
        EXPECT_EQ(rig.form->screenshotName().has_value(), !c.cleared);
        EXPECT_EQ(rig.form->removeButton()->isHidden(), c.cleared);
        EXPECT_EQ(rig.form->screenshotChip()->caption(),
                  c.cleared ? QString("Add a screenshot") : QString("shot.png"));
        EXPECT_EQ(rig.form->typePicker()->type(),
                  c.cleared ? QVFeedbackType::feedback : QVFeedbackType::bug);
        // After a success the emptied draft is incomplete, so the button stays disabled. After the
        // other outcomes the kept draft can be sent at once.
        EXPECT_EQ(rig.form->sendButton()->isEnabled(), !c.cleared);
        EXPECT_EQ(rig.closes, 0);  // the form never closes itself
    }
}

TEST(FeedbackForm, UnreachableLookupReadsAsUnreachable) {
    // No key but a catalog, so the first pending request is the key lookup and not the feedback.
    // Answering it with 500 ends the send with the unreachable sentence instead of the failed one.
    FormRig rig(std::nullopt, QString("cat"));
    rig.fillComplete();
    rig.form->submit();
    ASSERT_TRUE(spinUntil([&] { return !rig.transport.pending.empty(); }));
    rig.transport.answer(500);
    ASSERT_TRUE(rig.done());
    EXPECT_EQ(rig.form->statusLine()->text(), QVFooterCopy::unreachable());
    EXPECT_TRUE(rig.form->consentCheck()->isChecked());
}

TEST(FeedbackForm, ScreenshotsAttachReplaceAndStayOnAFailedRead) {
    QTemporaryDir dir;
    const QString first = makeFile(dir, "first.png", 10);
    const QString second = makeFile(dir, "second.jpg", 20);
    const QString empty = makeFile(dir, "empty.webp", 0);
    const QString limit = makeFile(dir, "limit.png", kScreenshotLimit);
    const QString over = makeFile(dir, "over.png", kScreenshotLimit + 1);
    const QString fifo = dir.filePath("pipe.png");
    // Nobody opens the pipe for writing, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        bool attached;
        qsizetype bytes;  // of the attached screenshot afterwards
        QString name;
    };
    // Each row starts from first.png with 10 bytes attached. A refused file therefore expects
    // those 10 bytes and that name again, while an accepted one replaces both.
    const Case cases[] = {
        {second, true, 20, "second.jpg"},
        {dir.filePath("missing.png"), false, 10, "first.png"},
        {dir.path(), false, 10, "first.png"},       // a folder
        {fifo, false, 10, "first.png"},             // never waits for a writer
        {over, false, 10, "first.png"},             // over the limit: not read
        {limit, true, kScreenshotLimit, "limit.png"},
        {empty, true, 0, "empty.webp"},             // attached like any other
    };
    for (const Case& c : cases) {
        FormRig rig;
        ASSERT_TRUE(rig.form->attachScreenshot(first));
        EXPECT_EQ(rig.form->attachScreenshot(c.path), c.attached) << c.path.toStdString();
        EXPECT_EQ(rig.form->draft().screenshot.size(), c.bytes) << c.path.toStdString();
        EXPECT_EQ(rig.form->screenshotName(), std::optional<QString>(c.name));
        EXPECT_EQ(rig.form->screenshotChip()->caption(), c.name);
        EXPECT_FALSE(rig.form->removeButton()->isHidden());
        rig.form->removeButton()->click();
        // The name, not the bytes, tells whether something is attached: the empty.webp row has a
        // name with zero bytes, so an empty screenshot alone proves nothing.
        EXPECT_FALSE(rig.form->screenshotName());
        EXPECT_TRUE(rig.form->draft().screenshot.isEmpty());
        EXPECT_TRUE(rig.form->removeButton()->isHidden());
        EXPECT_EQ(rig.form->screenshotChip()->caption(), "Add a screenshot");
    }
}

TEST(FeedbackForm, ClosingMidSendDropsTheOutcomeAndEscapeCloses) {
    FormRig rig;
    rig.fillComplete();
    rig.form->submit();
    // Lets show() run and the form count as visible without a window appearing on the screen.
    rig.form->setAttribute(Qt::WA_DontShowOnScreen);
    rig.form->show();
    rig.form->activateWindow();
    rig.form->summaryField()->setFocus();
    QTest::keyClick(rig.form->summaryField(), Qt::Key_Escape);
    // The callback only counts, so the form still exists after Escape and the close button can
    // raise the count to 2.
    EXPECT_EQ(rig.closes, 1);  // also while sending
    rig.form->closeButton()->click();
    EXPECT_EQ(rig.closes, 2);
    // The request has to be pending before the form is deleted, since answer() takes the front of
    // the queue and would have nothing to take.
    ASSERT_TRUE(spinUntil([&] { return !rig.transport.pending.empty(); }));
    rig.form.reset();
    rig.transport.answer(201);  // must not touch the gone form
    // Runs whatever the answer may have queued, so that a late delivery to the deleted form would
    // happen inside this test.
    QCoreApplication::processEvents();
    SUCCEED();
}

}  // namespace
