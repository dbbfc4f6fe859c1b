// SPDX-License-Identifier: MIT
// The footer's web client: its pure rules, the bytes it sends, the key lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "FakeTransport.h"
#include "TestApp.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"

using namespace quovary;
using quovary::test::FakeTransport;
using quovary::test::spinUntil;

namespace {

// Checks the footer client on three levels: its static rules as tables, the exact bytes of the
// requests it builds, and whole sends over a fake transport. In a whole send the input is checked
// first, then the key is taken as given or looked up through the catalog, and only then does the
// real request go out and its reply become an outcome. Requests and outcomes are awaited by
// spinning the event loop. A test has to wait for a request before answering, because the fake
// answers the oldest open one and needs it to be there.
const QUrl kApi(QStringLiteral("https://api.example.test"));

TEST(FooterRules, EmailTable) {
    struct Case {
        QString text;
        bool expected;
    };
    // The text is judged exactly as it stands, so the line break in one row makes it invalid.
    // Trimming is left to the callers: a draft and a subscription both accept an address with
    // white space around it.
    const Case cases[] = {
        {"a@b.co", true},
        {"first.last+tag@mail.example.org", true},
        {"a@b", false},       // no dot after the "@"
        {"a b@c.de", false},  // space inside
        {"@c.de", false},     // nothing before the "@"
        {"a@@c.de", false},
        {"a@c.de\n", false},                   // the check does not trim
        {"a@c\u00A0x.de", false},              // a no-break space is white space too
        {QString(250, 'a') + "@b.co", false},  // 255 characters
        {QString(249, 'a') + "@b.co", true},   // 254
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVFooterClient::isEmail(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(FooterRules, DraftCompleteness) {
    // One visible character made of eight UTF-16 units. Repeated 120 times it is 960 units long
    // and still fits the title limit of 120, while three of them are 24 units and still too short
    // for a description.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        QString title;
        QString description;
        QString email;
        bool expected;
    };
    // After trimming, a title needs 1 to 120 characters and a description 4 to 4000. The email may
    // be empty, but if there is one it has to be valid.
    const Case cases[] = {
        {QString(120, 'x'), "four", "", true},
        {QString(121, 'x'), "four", "", false},
        {"  t  ", "  abc \n", "", false},  // 3 characters after trimming
        {"t", "abcd", "", true},
        {"t", QString(4000, 'd'), "", true},
        {"t", QString(4001, 'd'), "", false},
        {"   ", "abcd", "", false},
        {"t", "abcd", " a@b.co\n", true},
        {"t", "abcd", "not mail", false},
        // A family emoji is one character however many code units it takes.
        {family.repeated(120), "abcd", "", true},
        {"t", family.repeated(3), "", false},
        {"t", family.repeated(4), "", true},
    };
    for (const Case& c : cases) {
        const QVFeedbackDraft draft{QVFeedbackType::bug, c.title, c.description, c.email, {}};
        EXPECT_EQ(draft.isComplete(), c.expected)
            << c.title.left(20).toStdString() << " / " << c.description.left(20).toStdString();
    }
}

TEST(FooterRules, PageURLTable) {
    struct Case {
        QString app;
        QString screen;
        QString expected;
    };
    // The app name is put in lower case and becomes "app" when nothing is left of it. The screen
    // is cut at "?" or "#", and empty and "." segments go. ".." is dropped, not resolved: "/p
    // q/../r" gives "pq/r", with "pq" still there. The letter ä vanishes from the screen, taking
    // its empty segment along, while the app name keeps its Ü and ï.
    const Case cases[] = {
        {"Demo_App", "/Settings//./General?tab=2", "app://demo_app/Settings/General"},
        {"", "", "app://app/"},
        {"/// ?", "a#b?c", "app://app/a"},
        {"Ünïcode.App", "/../x/ä/y", "app://ünïcode.app/x/y"},
        {"a b:c", "/p q/../r", "app://abc/pq/r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVFooterClient::pageURL(c.app, c.screen), c.expected) << c.screen.toStdString();
    }
}

TEST(FooterRules, ImageTypeTable) {
    struct Case {
        QByteArray bytes;
        QString extension;
    };
    // Lengths are given for the RIFF rows because a plain literal would end at the first zero
    // byte. The "WEBP" mark sits at offset 8, so at least 12 bytes are needed and the row with 11
    // falls back. Unknown formats such as GIF are also labelled png.
    const Case cases[] = {
        {QByteArray("\xFF\xD8\xFF\xE0", 4), "jpg"},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
        {QByteArray("RIFF\0\0\0\0WEB", 11), "png"},  // too short for WebP
        {QByteArray("GIF89a"), "png"},
        {QByteArray("\x89PNG\r\n\x1a\n", 8), "png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVFooterClient::imageType(c.bytes).first, c.extension);
        // The extension and the media type differ for one format only: "jpg" goes with
        // "image/jpeg".
        EXPECT_EQ(QVFooterClient::imageType(c.bytes).second,
                  "image/" + QString(c.extension == "jpg" ? "jpeg" : c.extension));
    }
}

TEST(FooterRules, ScreenshotOverTheLimitIsNotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        qint64 size;
        bool read;
    };
    for (const Case c : {Case{0, false}, Case{4, true}, Case{kScreenshotLimit, true},
                         Case{kScreenshotLimit + 1, false}}) {
        // The file is named after its size, which lets the last check of this test find the empty
        // one as "0".
        const QString path = dir.filePath(QString::number(c.size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize() sets the length without writing the content, so even the file above the limit
        // is cheap to make.
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        // An empty result stands for both a refused file and one with no bytes. Callers that need
        // to tell these apart use readScreenshotFile(), whose optional is unset on refusal and
        // holds empty bytes for an empty file.
        EXPECT_EQ(readScreenshot(path).size(), c.read ? c.size : 0) << c.size;
    }
    EXPECT_TRUE(readScreenshot(dir.filePath("missing")).isEmpty());
    // A FIFO chosen by mistake is refused at once instead of blocking the
    // caller until some writer appears.
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(readScreenshot(fifo).isEmpty());
    EXPECT_FALSE(readScreenshotFile(fifo));
    EXPECT_FALSE(readScreenshotFile(dir.path()));
    EXPECT_EQ(readScreenshotFile(dir.filePath("0")), QByteArray());  // empty, but read
}

TEST(FooterRules, KeyTrimmingKeepsLineBreaks) {
    // Spaces, tabs and Unicode spaces such as U+2003 are cut off, and nothing left means no key at
    // all. Line breaks stay in place, so trimming can't hide a control character in a key.
    EXPECT_EQ(QVFooterClient::trimmedOption(QString(" \tkey\u2003")), QString("key"));
    EXPECT_EQ(QVFooterClient::trimmedOption(QString(" \t ")), std::nullopt);
    EXPECT_EQ(QVFooterClient::trimmedOption(QString("key\n")), QString("key\n"));
    EXPECT_EQ(QVFooterClient::trimmedOption(std::nullopt), std::nullopt);
}

TEST(FooterRules, SubscriptionBytes) {
    // The base address ends in a slash and has a path of its own. The path is kept and the slash
    // is not doubled.
    const QVHTTPRequest request = QVFooterClient::subscriptionRequest(
        QUrl("https://api.example.test/base/"), "k1", "a@b.co", QVCapture::waitlist);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url.toString(), "https://api.example.test/base/v1/subscriptions");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Project-Key"), "k1");
    EXPECT_EQ(request.timeoutMs, 60000);
    // The body can be compared as text because QJsonObject writes its keys in sorted order.
    // Consent is written as true although no argument carries it, so the caller has to have
    // checked it.
    EXPECT_EQ(request.body,
              R"({"consent":true,"email":"a@b.co","kind":"waitlist","source":"app"})");
}

TEST(FooterRules, FeedbackBytes) {
    // Title, description and email are padded on purpose; the expected bytes below hold them
    // trimmed.
    const QVFeedbackDraft withShot{QVFeedbackType::feature, " Title ", "\nsome words ", " me@x.io ",
                                   QByteArray("\xFF\xD8\xFF\x01", 4)};
    const QVHTTPRequest request = QVFooterClient::feedbackRequest(kApi, "k", withShot, "app://a/s",
                                                                  "Prod", "1.0 (2)", "qv-B");
    EXPECT_EQ(request.url.toString(), "https://api.example.test/v1/feedback");
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=qv-B");
    // The JSON line uses the raw string delimiter J because the version "1.0 (2)" is followed by a
    // quote, and that pair would end a plain raw string early. The screenshot's first bytes mark
    // it as JPEG, hence the file name and type of its part.
    const QByteArray expected =
        "--qv-B\r\nContent-Disposition: form-data; name=\"feedback\"\r\n\r\n"
        R"J({"client_version":"1.0 (2)","description":"some words","page":{"title":"Prod","url":"app://a/s"},"source":"app","submitter_email":"me@x.io","title":"Title","type":"feature"})J"
        "\r\n--qv-B\r\nContent-Disposition: form-data; name=\"screenshot\"; "
        "filename=\"screenshot.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"
        "\xFF\xD8\xFF\x01\r\n--qv-B--\r\n";
    EXPECT_EQ(request.body, expected);

    QVFeedbackDraft bare = withShot;
    // An email of spaces only is left out of the JSON altogether and not sent as an empty string.
    // An empty screenshot likewise leaves out its whole part, so the closing boundary follows the
    // JSON directly.
    bare.email = "  ";
    bare.screenshot.clear();
    const QByteArray body =
        QVFooterClient::feedbackRequest(kApi, "k", bare, "u", "t", "v", "qv-B").body;
    EXPECT_FALSE(body.contains("submitter_email"));
    EXPECT_FALSE(body.contains("screenshot"));
    EXPECT_TRUE(body.endsWith("}\r\n--qv-B--\r\n"));
}

TEST(FooterRules, CaptureConfigEncodesTheIdentifier) {
    // Unlike the subscription address, this one drops the path of the base. The slash in the
    // identifier becomes %2F so that it stays a single path segment, and ä becomes its two UTF-8
    // bytes, %C3%A4.
    const auto request = QVFooterClient::captureConfigRequest(
        QUrl("https://api.example.test/other/path"), "my app/ä~1");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    // FullyEncoded is needed because the default form of toString() decodes some characters for
    // display and would hide the encoding under test.
    EXPECT_EQ(request->url.toString(QUrl::FullyEncoded),
              "https://api.example.test/v1/capture-config/my%20app%2F%C3%A4~1");
    EXPECT_TRUE(request->headers.isEmpty());
    // The lookup limits the size of the answer. The failed lookup table below has a row with the
    // error text "answer too long".
    EXPECT_EQ(request->maxBody, QVFooterClient::kLookupLimit);
}

// A client over a fake transport, with the outcomes it delivered.
struct ClientRig {
    explicit ClientRig(std::optional<QString> key, std::optional<QString> catalog = std::nullopt)
        : client(std::make_unique<QVFooterClient>(key, catalog, &transport, "Demo", "1.0")) {
        quovary::test::app();
        // Has to come before the first send, as the requests are meant to carry this address.
        client->setApi(kApi);
    }
    void subscribe(const QString& email = "a@b.co", bool consent = true,
                   QVCapture kind = QVCapture::newsletter) {
        // The callback writes into this rig, so the rig must not move while a send is open.
        // Outcomes are kept in the order in which they arrive.
        client->subscribe(email, kind, consent,
                          [this](QVFooterOutcome outcome) { outcomes.push_back(outcome); });
    }
    // Waits for the n-th outcome, or for the n-th request to reach the fake.
    bool outcome(size_t n) {
        return spinUntil([&] { return outcomes.size() >= n; });
    }
    // n counts from the start of the rig, lookups included. sent only grows, while pending shrinks
    // with each answer, so a request stays counted after it was answered.
    bool request(size_t n) {
        return spinUntil([&] { return transport.sent.size() >= n; });
    }

    // Declared before the client, which holds a pointer to it, so it is destroyed after the
    // client.
    FakeTransport transport;
    // Held by pointer so that a test can destroy the client alone while the transport and the
    // recorded outcomes live on.
    std::unique_ptr<QVFooterClient> client;
    std::vector<QVFooterOutcome> outcomes;
};

TEST(FooterClient, KeyOfSpacesOrControlsIsAbsent) {
    // Keys with control characters are treated like no key, since the key goes into a header and a
    // line break there could start another header line. Without a catalog there is nothing to look
    // up, so the outcome is the preview and no request is made.
    for (const QString& key : {QString("   "), QString("k\r\nX-Evil: 1"), QString("k\x01")}) {
        ClientRig rig(key);
        rig.subscribe();
        ASSERT_TRUE(rig.outcome(1));
        EXPECT_TRUE(rig.outcomes[0].isPreview());
        EXPECT_TRUE(rig.transport.sent.empty());
    }
}

TEST(FooterClient, GivenKeyIsSentTrimmedAndStatusDecides) {
    struct Case {
        QVHTTPReply reply;
        std::optional<QVFooterResult> result;
        QVFooterError::Kind kind;
        int status;
    };
    // A reply that has no error text and no answer counts as an http error with status 0, while
    // the row with an error text is a transport error. In the success row the last two fields are
    // fillers that no check reads.
    const Case cases[] = {
        {{QString(), true, 201, {}}, QVFooterResult::sent, {}, 0},
        {{QString(), true, 400, {}}, std::nullopt, QVFooterError::Kind::http, 400},
        {{QString(), true, 503, {}}, std::nullopt, QVFooterError::Kind::http, 503},
        {{QString(), false, 0, {}}, std::nullopt, QVFooterError::Kind::http, 0},
        {{QString("refused"), false, 0, {}}, std::nullopt, QVFooterError::Kind::transport, 0},
    };
    for (const Case& c : cases) {
        // A no-break space is trimmed from a given key as well. The email is sent with a line
        // break at its end, which has to be gone from the body.
        ClientRig rig(QString("\t key \u00A0"));
        rig.subscribe(" a@b.co\n");
        ASSERT_TRUE(rig.request(1));
        EXPECT_EQ(rig.transport.sent[0].header("X-Project-Key"), "key");
        EXPECT_TRUE(rig.transport.sent[0].body.contains(R"("email":"a@b.co")"));
        rig.transport.answer(c.reply);
        ASSERT_TRUE(rig.outcome(1));
        EXPECT_EQ(rig.outcomes[0].result, c.result);
        if (!c.result) {
            EXPECT_EQ(rig.outcomes[0].error.kind, c.kind);
            EXPECT_EQ(rig.outcomes[0].error.status, c.status);
            EXPECT_EQ(QVFooterCopy::failure(rig.outcomes[0].error), QVFooterCopy::failed());
        }
    }
}

TEST(FooterClient, RefusedInputNeverReachesTheNetwork) {
    struct Case {
        QString email;
        bool consent;
        QVCapture kind;
        QVFooterError::Kind expected;
    };
    // The first row breaks two rules at once, and the missing consent has to win over the bad
    // address. Off is refused as invalid input although address and consent are fine.
    const Case cases[] = {
        {"not mail", false, QVCapture::newsletter, QVFooterError::Kind::consentRequired},
        {"a@b.co", true, QVCapture::off, QVFooterError::Kind::invalidInput},
        {"a@b", true, QVCapture::waitlist, QVFooterError::Kind::invalidInput},
    };
    for (const Case& c : cases) {
        // With a catalog and no key, a lookup would be the first request. An empty sent list
        // therefore shows that refused input does not even cause a lookup.
        ClientRig rig(std::nullopt, QString("catalog"));
        rig.subscribe(c.email, c.consent, c.kind);
        ASSERT_TRUE(rig.outcome(1));
        EXPECT_EQ(rig.outcomes[0].error.kind, c.expected);
        EXPECT_TRUE(rig.transport.sent.empty());
    }
    ClientRig rig(QString("k"));
    // The description has three characters, one fewer than a complete draft needs.
    rig.client->sendFeedback({QVFeedbackType::bug, "t", "abc", "", {}}, "s", "P", true,
                             [&](QVFooterOutcome o) { rig.outcomes.push_back(o); });
    ASSERT_TRUE(rig.outcome(1));
    EXPECT_EQ(rig.outcomes[0].error.kind, QVFooterError::Kind::invalidInput);
}

TEST(FooterClient, LookupWithoutKeyIsRepeatedEachTime) {
    // Good answers without a usable key: none at all, an empty one and a number. They lead to the
    // preview and not to an error.
    const QByteArray bodies[] = {"{}", R"({"api_key":""})", R"({"api_key":7})"};
    for (const QByteArray& body : bodies) {
        ClientRig rig(std::nullopt, QString(" cat "));
        // Not finding a key is not remembered, so the second round has to ask again; a project may
        // get its key while the app is running.
        for (int round = 1; round <= 2; ++round) {
            rig.subscribe();
            ASSERT_TRUE(rig.request(round));
            EXPECT_EQ(rig.transport.sent.back().url.path(), "/v1/capture-config/cat");
            rig.transport.answer(200, body);
            ASSERT_TRUE(rig.outcome(round));
            EXPECT_TRUE(rig.outcomes.back().isPreview());
        }
        EXPECT_EQ(rig.transport.lookups(), 2);
    }
    ClientRig notFound(std::nullopt, QString("cat"));
    notFound.subscribe();
    ASSERT_TRUE(notFound.request(1));
    // The status decides before the body is read: with 404 the key in the body is ignored and the
    // outcome is the preview.
    notFound.transport.answer(404, R"({"api_key":"ignored"})");
    ASSERT_TRUE(notFound.outcome(1));
    EXPECT_TRUE(notFound.outcomes[0].isPreview());
}

TEST(FooterClient, FoundKeyIsLookedUpOnceAndShared) {
    ClientRig rig(std::nullopt, QString("cat"));
    rig.subscribe();
    rig.subscribe("b@c.de");
    ASSERT_TRUE(rig.request(1));
    // Gives a second lookup the chance to show up; the wait above ends as soon as the first one is
    // there.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.transport.sent.size(), 1u);  // two sends waiting, one lookup
    // One answer releases both waiting sends, which makes three requests in total: the lookup and
    // two subscriptions. The spaces around the key are deliberate: a key that was looked up is
    // sent as it came, while a given one is trimmed.
    rig.transport.answer(200, R"({"api_key":" raw key "})");
    ASSERT_TRUE(rig.request(3));
    EXPECT_EQ(rig.transport.sent[1].header("X-Project-Key"), " raw key ");  // unchanged
    rig.transport.answer(201);
    rig.transport.answer(201);
    ASSERT_TRUE(rig.outcome(2));
    // The key is known by now, so the fourth request is the subscription itself and the number of
    // lookups stays at one.
    rig.subscribe();
    ASSERT_TRUE(rig.request(4));
    EXPECT_EQ(rig.transport.lookups(), 1);
}

TEST(FooterClient, FailedLookupIsUnreachableAndRepeated) {
    // Each row fails in its own way: a server error even with a key in the body, a body that is no
    // JSON, JSON that is no object, a key with a line break, and two replies without an answer. A
    // key of the wrong type is not among them, as that gives the preview above.
    const QVHTTPReply replies[] = {
        {QString(), true, 500, R"({"api_key":"k"})"},
        {QString(), true, 200, "not json"},
        {QString(), true, 200, R"(["k"])"},
        {QString(), true, 200, "{\"api_key\":\"k\\r\\nX-Evil: 1\"}"},
        {QString(), false, 0, {}},
        {QString("answer too long"), false, 0, {}},
    };
    for (const QVHTTPReply& reply : replies) {
        ClientRig rig(std::nullopt, QString("cat"));
        rig.subscribe();
        ASSERT_TRUE(rig.request(1));
        rig.transport.answer(reply);
        ASSERT_TRUE(rig.outcome(1));
        // The reason for the failure is not passed on. A reply that would be an http or a
        // transport error for the real request reads as unreachable when it answers the lookup.
        EXPECT_EQ(rig.outcomes[0].error.kind, QVFooterError::Kind::unreachable);
        EXPECT_EQ(QVFooterCopy::failure(rig.outcomes[0].error), QVFooterCopy::unreachable());
        rig.subscribe();
        // A failed lookup is not remembered either: the next send starts a new one, which is left
        // unanswered here.
        ASSERT_TRUE(rig.request(2));
        EXPECT_EQ(rig.transport.lookups(), 2);
    }
}

TEST(FooterClient, FeedbackCarriesPageAndFreshBoundary) {
    ClientRig rig(QString("k"));
    const QVFeedbackDraft draft{QVFeedbackType::bug, "t", "four", "", {}};
    // The same draft goes out twice, so any difference between the two content types can only come
    // from the boundary.
    for (int i = 0; i < 2; ++i) {
        rig.client->sendFeedback(draft, "/Home?x", "Prod", true,
                                 [&](QVFooterOutcome o) { rig.outcomes.push_back(o); });
    }
    ASSERT_TRUE(rig.request(2));
    const QByteArray first = rig.transport.sent[0].header("Content-Type");
    EXPECT_TRUE(first.startsWith("multipart/form-data; boundary=qv-"));
    // The boundary is "qv-" and 36 more characters, so its length is fixed while its content
    // changes with each request.
    EXPECT_EQ(first.size(), QByteArray("multipart/form-data; boundary=qv-").size() + 36);
    EXPECT_NE(first, rig.transport.sent[1].header("Content-Type"));
    EXPECT_TRUE(rig.transport.sent[0].body.contains(R"("url":"app://demo/Home")"));
}

TEST(FooterClient, OutcomeIsDroppedWhenTheClientIsGone) {
    ClientRig rig(QString("k"));
    rig.subscribe();
    ASSERT_TRUE(rig.request(1));
    // The request is still open, and the transport still holds the callback that leads back to the
    // deleted client.
    rig.client.reset();
    rig.transport.answer(201);
    // Runs anything the answer may have queued, so a late delivery would be recorded before the
    // list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.outcomes.empty());
}

}  // namespace
