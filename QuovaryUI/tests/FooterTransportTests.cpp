// SPDX-License-Identifier: MIT
// The footer client over the real network transport, against a small HTTP
// server on 127.0.0.1 that records every request and answers from a script.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <memory>

#include "FakeTransport.h"
#include "TestApp.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVNetworkTransport.h"

using namespace quovary;
using quovary::test::spinUntil;

namespace {

// Answers each request with the next scripted status and body, then closes
// the connection. Records the raw bytes of every request.
class ScriptedServer {
public:
    // Listens on loopback with a port the system picks, which url() reads back, so several servers
    // can run side by side. Everything after that happens in signal handlers, so a request is
    // answered only while the test runs the event loop.
    ScriptedServer() {
        quovary::test::app();
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Several connections may be waiting by the time this runs, so it takes them until
            // none is left.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // TCP may deliver one request in pieces. The buffer is shared with the handler
                // below, so it lasts across calls and keeps each connection's bytes apart.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, buffer] { read(socket, *buffer); });
                // The server owns its sockets; without this a finished one would stay until the
                // server itself is destroyed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
    }

    // Answers go out in the order requests arrive, whatever their path, so a test scripts a
    // lookup's answer before that of the send it leads to.
    void script(int status, const QByteArray& body = {}) { answers.push_back({status, body}); }

    int lookups() const {
        int count = 0;
        for (const QByteArray& request : requests) {
            count += request.startsWith("GET /v1/capture-config/") ? 1 : 0;
        }
        return count;
    }

    std::vector<QByteArray> requests;

private:
    // Runs once per delivered piece and returns without answering until the header and the whole
    // body are there.
    void read(QTcpSocket* socket, QByteArray& buffer) {
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        // A request that states no length, such as a GET, is complete at its blank line.
        qsizetype length = 0;
        for (const QByteArray& line : buffer.left(headerEnd).split('\n')) {
            // Header names may come in any case. The 15 skips "content-length:", and trimming
            // drops the space and the carriage return left by splitting at the newline.
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a length of 57 the
        // request is complete at 161 bytes.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        requests.push_back(buffer.left(headerEnd + 4 + length));
        buffer.clear();
        // Both values are copied out, so they stay valid after pop_front below. An unscripted
        // request gets a 500 with no body.
        const auto [status, body] =
            answers.empty() ? std::pair{500, QByteArray()} : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        // The stated length lets the client tell a complete body from a cut one.
        // disconnectFromHost waits until the written bytes have gone out before it closes.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    std::deque<std::pair<int, QByteArray>> answers;
};

// Member order matters: the client is handed a pointer to the transport, so the transport is built
// before it and destroyed after it.
struct NetworkRig {
    explicit NetworkRig(std::optional<QString> key, std::optional<QString> catalog = {})
        : client(key, catalog, &transport, "Demo", "2.1 (214)") {
        client.setApi(server.url());
    }
    // The arguments are fixed so that a test can compare the sent body exactly. The callback holds
    // this rig, so the rig has to outlive the send.
    void subscribe() {
        client.subscribe("a@b.co", QVCapture::newsletter, true,
                         [this](QVFooterOutcome o) { outcomes.push_back(o); });
    }
    // Waits until at least n outcomes have come in since the rig was made, so a second send is
    // awaited with 2, not 1.
    bool outcome(size_t n) {
        return spinUntil([&] { return outcomes.size() >= n; });
    }

    ScriptedServer server;
    QVNetworkTransport transport;
    QVFooterClient client;
    std::vector<QVFooterOutcome> outcomes;
};

// With a key given up front there is no lookup, so the subscription is the one request the server
// sees.
TEST(FooterNetwork, SubscriptionBytesOnTheWire) {
    NetworkRig rig(QString("key-1"));
    rig.server.script(201);
    rig.subscribe();
    ASSERT_TRUE(rig.outcome(1));
    EXPECT_TRUE(rig.outcomes[0].isSent());
    ASSERT_EQ(rig.server.requests.size(), 1u);
    const QByteArray& request = rig.server.requests[0];
    EXPECT_TRUE(request.startsWith("POST /v1/subscriptions HTTP/1.1\r\n"));
    EXPECT_TRUE(request.contains("\r\nContent-Type: application/json\r\n"));
    EXPECT_TRUE(request.contains("\r\nX-Project-Key: key-1\r\n"));
    EXPECT_FALSE(request.toLower().contains("\r\ncookie:"));
    // Compares the body to the last byte, so another key order or an added space fails too.
    EXPECT_TRUE(
        request.endsWith("\r\n\r\n{\"consent\":true,\"email\":\"a@b.co\",\"kind\":\"newsletter\","
                         "\"source\":\"app\"}"));
}

TEST(FooterNetwork, FeedbackMultipartOnTheWire) {
    NetworkRig rig(QString("k"));
    rig.server.script(200);
    // The length is spelled out because the bytes hold zeros: 4 for RIFF, 4 zeros, 4 for WEBP and
    // 4 for data make 16. Without it the array would end after RIFF.
    const QByteArray shot("RIFF\0\0\0\0WEBPdata", 16);
    rig.client.sendFeedback({QVFeedbackType::bug, "Crash", "It fell over", "", shot}, "/Home",
                            "Prod", true, [&](QVFooterOutcome o) { rig.outcomes.push_back(o); });
    ASSERT_TRUE(rig.outcome(1));
    EXPECT_TRUE(rig.outcomes[0].isSent());
    const QByteArray& request = rig.server.requests.at(0);
    const qsizetype at = request.indexOf("boundary=qv-");
    ASSERT_GT(at, 0);
    // Skips the 9 characters of "boundary=" and takes "qv-" with the 36 after it. The boundary
    // differs from send to send, so the checks below build on the one found here.
    const QByteArray boundary = request.mid(at + 9, 39);
    EXPECT_TRUE(request.startsWith("POST /v1/feedback HTTP/1.1\r\n"));
    EXPECT_TRUE(request.contains("\r\n\r\n--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"feedback\"\r\n\r\n{"));
    // The app name given as Demo appears in lower case, while the page keeps its capital.
    EXPECT_TRUE(request.contains("\"url\":\"app://demo/Home\""));
    // The screenshot is the last part and its bytes, zeros included, arrive unchanged before the
    // closing boundary.
    EXPECT_TRUE(
        request.endsWith("filename=\"screenshot.webp\"\r\nContent-Type: image/webp\r\n\r\n" + shot +
                         "\r\n--" + boundary + "--\r\n"));
}

// The rig has a catalog but no key, so both sends need a lookup. The second starts before the
// event loop has run, while the first lookup is still open.
TEST(FooterNetwork, ConcurrentSendsShareOneLookup) {
    NetworkRig rig(std::nullopt, QString("cat"));
    rig.server.script(200, R"({"api_key":"found"})");
    rig.server.script(201);
    rig.server.script(503);
    rig.subscribe();
    rig.subscribe();
    ASSERT_TRUE(rig.outcome(2));
    EXPECT_EQ(rig.server.lookups(), 1);
    EXPECT_TRUE(rig.server.requests.at(0).startsWith("GET /v1/capture-config/cat HTTP/1.1\r\n"));
    EXPECT_FALSE(rig.server.requests.at(0).contains("X-Project-Key"));
    EXPECT_TRUE(rig.server.requests.at(1).contains("\r\nX-Project-Key: found\r\n"));
    // The two posts may reach the server in either order, so the test counts one success and one
    // 503 instead of tying them to a position.
    int sent = 0;
    int unavailable = 0;
    for (const auto& o : rig.outcomes) {
        sent += o.isSent() ? 1 : 0;
        unavailable += (o.error.kind == QVFooterError::Kind::http && o.error.status == 503) ? 1 : 0;
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(unavailable, 1);
}

TEST(FooterNetwork, LookupAnswers) {
    struct Case {
        int status;
        QByteArray body;
        bool preview;  // else unreachable
    };
    // The 500 carries a usable key and still fails, so the status counts before the body. The next
    // two are not JSON and not an object. In the last, the padding alone fills the limit, which
    // puts the whole answer over it.
    const Case cases[] = {
        {404, {}, true},
        {500, R"({"api_key":"k"})", false},
        {200, "<html>", false},
        {200, R"(["k"])", false},
        // A longer answer than a lookup reads fails it.
        {200, R"({"pad":")" + QByteArray(QVFooterClient::kLookupLimit, 'x') + R"(","api_key":"k"})",
         false},
    };
    for (const Case& c : cases) {
        NetworkRig rig(std::nullopt, QString("cat"));
        rig.server.script(c.status, c.body);
        // Answers the second lookup; only the number of lookups is checked after that.
        rig.server.script(404);
        rig.subscribe();
        ASSERT_TRUE(rig.outcome(1));
        EXPECT_EQ(rig.outcomes[0].isPreview(), c.preview) << c.status;
        if (!c.preview) {
            EXPECT_EQ(rig.outcomes[0].error.kind, QVFooterError::Kind::unreachable);
        }
        rig.subscribe();  // a new lookup each time no key was found
        ASSERT_TRUE(rig.outcome(2));
        EXPECT_EQ(rig.server.lookups(), 2);
    }
}

TEST(FooterNetwork, OnlyHttpsOrLoopbackIsReached) {
    struct Case {
        QString url;
        bool allowed;
    };
    // The last address starts like loopback but names another host, so the whole host has to
    // match, not its beginning. The ftp address is loopback and fails by its scheme.
    const Case cases[] = {
        {"https://api.example.test", true}, {"http://127.0.0.1:9", true},
        {"http://[::1]:9", true},           {"http://localhost:9", true},
        {"http://api.example.test", false}, {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},      {"http://127.0.0.1.example.test", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVHTTPTransport::isAllowed(QUrl(c.url)), c.allowed) << c.url.toStdString();
    }
    quovary::test::app();
    QVNetworkTransport transport;
    std::optional<QVHTTPReply> reply;
    QVHTTPRequest request;
    request.url = QUrl("http://api.example.test/v1/feedback");
    // A refused request still gets its callback, with an error text, so a caller waiting for a
    // reply is not left hanging.
    transport.send(request, [&](QVHTTPReply r) { reply = r; });
    EXPECT_FALSE(reply);  // never inside send
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_FALSE(reply->error.isEmpty());
}

}  // namespace
