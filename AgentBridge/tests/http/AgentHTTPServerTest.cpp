// SPDX-License-Identifier: MIT
#include "agentbridge/http/AgentHTTPServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <atomic>
#include <future>
#include <thread>

#include "RawHttpClient.h"
#include "diskcore/foundation/Error.h"

using namespace agentbridge;
using agentbridge::testing::RawHttpClient;
using namespace std::chrono_literals;

namespace {

// Drives a real listener on the loopback address with raw bytes and compares what comes back, in
// full for refusals. Most tests start on port 0, where the system picks a free port, so the Host
// header can only be built after start. The echo handler puts the request into the answer, which
// shows what the server parsed. Connections end independently of the test's thread, so their count
// is polled through waitUntil and not read once. Later tests cover the connection cap, the time
// limit, restarting and running out of descriptors.
const std::string kInvalid =
    "HTTP/1.1 400 Error\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "Content-Length: 27\r\n"
    "Content-Type: application/json\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Content-Type-Options: nosniff\r\n\r\n"
    "{\"error\":\"invalid_request\"}";

// Answers with the method, target and body it was given.
void echo(AgentHTTPRequest request, AgentHTTPServer::Reply reply) {
    // A request without a body leaves a trailing space: "GET /x " for a GET of /x.
    reply({200,
           {{"Content-Type", "text/plain"}},
           request.method + " " + request.target + " " + request.body});
}

std::string statusLine(const std::string& answer) {
    // Without a line break, find gives npos and the whole answer is returned, so an empty answer
    // stays empty.
    return answer.substr(0, answer.find("\r\n"));
}

// The deadline is looked at only after the condition has failed, so a condition that already holds
// succeeds whatever the limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class AgentHTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The port is known only once start has returned, and the Host line must name it or the
        // request is refused.
        server.start(0, echo);
        port = server.port();
        host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }
    void TearDown() override {
        server.stop();
        EXPECT_TRUE(waitUntil([&] { return server.activeConnections() == 0; }));
    }
    std::string exchange(const std::string& bytes) { return RawHttpClient::exchange(port, bytes); }

    // Shorter than the default 10 s, so that a case that runs into a time limit does not hold up
    // the table for long.
    AgentHTTPServer server{AgentHTTPServer::Timing{3s, 3s, 3s}};
    uint16_t port = 0;
    std::string host;
};

}  // namespace

TEST_F(AgentHTTPServerTest, RawRequestTable) {
    std::string p = std::to_string(port);
    // Ends where the header value begins, so pad.size() plus the filler is the length of the
    // header block without its closing blank line. The last two cases use this to reach exactly
    // 16,384 bytes, which pass, and 16,385, which do not.
    std::string pad = "GET / HTTP/1.1\r\n" + host + "X-Pad: ";
    struct Case {
        std::string wire;
        bool accepted;
    };
    // Many cases sit on either side of a limit. A target of "/" plus 8,191 letters is 8,192 bytes
    // and passes, and one letter more fails. A length of "0005" counts as 5, but "+5" is refused.
    // With a declared length of 10, both 12 and 4 body bytes are refused, so the body must match
    // exactly.
    const Case cases[] = {
        {"GET /x?y=1 HTTP/1.1\r\n" + host + "\r\n", true},
        {"GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:0" + p + "\r\n\r\n", false},
        {"GET / HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:" + p + "\r\n\r\n", true},
        {"GET / HTTP/1.1\r\n" + host + "Origin: null\r\n\r\n", false},
        {"GET / HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n" + host + "\r\n", false},
        {"get / HTTP/1.1\r\n" + host + "\r\n", false},
        {"PUT / HTTP/1.1\r\n" + host + "\r\n", false},
        {"GET  / HTTP/1.1\r\n" + host + "\r\n", false},
        {"GET //x HTTP/1.1\r\n" + host + "\r\n", false},
        {"GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n", false},
        {"GET /" + std::string(8191, 'a') + " HTTP/1.1\r\n" + host + "\r\n", true},
        {"GET /" + std::string(8192, 'a') + " HTTP/1.1\r\n" + host + "\r\n", false},
        {"GET / HTTP/1.1\r\n" + host + "host: 127.0.0.1:" + p + "\r\n\r\n", false},
        {"GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", false},
        {"GET / HTTP/1.1\r\n" + host + "X_Under: 1\r\n\r\n", false},
        {"GET / HTTP/1.1\r\n" + host + " folded\r\n\r\n", false},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: +5\r\n\r\nhello", false},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: 1048577\r\n\r\n", false},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: \r\n\r\n", false},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: 0005\r\n\r\nhello", true},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n0123456789ab", false},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n0123", false},
        {"GET / HTTP/1.1\r\n" + host + "\r\nGET / HTTP/1.1\r\n" + host + "\r\n", false},
        {pad + std::string(16384 - pad.size(), 'x') + "\r\n\r\n", true},
        {pad + std::string(16385 - pad.size(), 'x') + "\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        RawHttpClient client(port);
        client.send(c.wire);
        // Closing the write side marks the end of input, so the server can see that a body is
        // short without waiting for its time limit.
        client.closeWrite();
        std::string answer = client.readAll();
        if (c.accepted) {
            EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << c.wire.substr(0, 60);
        } else {
            // Every refusal gives the same bytes, whichever rule was broken.
            EXPECT_EQ(answer, kInvalid) << c.wire.substr(0, 60);
        }
    }
}

TEST_F(AgentHTTPServerTest, AnswerCarriesSortedHeadersAndTheBody) {
    // The handler sets only Content-Type, and the server adds the other headers. The length 13 is
    // that of "POST /mcp abc".
    EXPECT_EQ(exchange("POST /mcp HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc"),
              "HTTP/1.1 200 OK\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n"
              "Content-Length: 13\r\n"
              "Content-Type: text/plain\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "X-Content-Type-Options: nosniff\r\n\r\n"
              "POST /mcp abc");
}

TEST(AgentHTTPServer, HandlerAnswersFromAnotherThreadLater) {
    AgentHTTPServer server;
    std::vector<std::thread> answerers;
    std::mutex lock;
    server.start(0, [&](AgentHTTPRequest, AgentHTTPServer::Reply reply) {
        // Guards the vector, since the handler does not run on the test's own thread.
        std::lock_guard guard(lock);
        // The thread holds its own copy of reply, because the handler has returned by the time the
        // answer is given.
        answerers.emplace_back([reply] {
            std::this_thread::sleep_for(50ms);
            reply({204, {}, ""});
            reply({500, {}, "ignored: one answer only"});
        });
    });
    std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    std::string answer =
        RawHttpClient::exchange(server.port(), "GET / HTTP/1.1\r\n" + host + "\r\n");
    // The reason phrase does not follow the status code: 204 also reads "OK".
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 204 OK");
    EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos);
    server.stop();
    // A thread that is still joinable when destroyed ends the program, so each one is joined
    // before the vector goes away.
    for (auto& t : answerers) {
        t.join();
    }
}

TEST(AgentHTTPServer, BadHandlerResponsesCloseWithoutAnswer) {
    AgentHTTPServer server;
    server.start(0, [](AgentHTTPRequest request, AgentHTTPServer::Reply reply) {
        if (request.target == "/lf") {
            // A line feed inside a value would start a new header line, so the whole response is
            // withheld.
            reply({200, {{"X-Bad", "a\nb"}}, ""});
        } else if (request.target == "/big") {
            // One byte over 1 MiB.
            reply({200, {}, std::string(1048577, 'x')});
        }
        // "/drop": the reply is dropped without an answer.
    });
    std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    for (const char* target : {"/lf", "/big", "/drop"}) {
        // An empty answer means the connection closed without even an error status.
        EXPECT_EQ(RawHttpClient::exchange(server.port(), std::string("GET ") + target +
                                                             " HTTP/1.1\r\n" + host + "\r\n"),
                  "")
            << target;
    }
    EXPECT_TRUE(waitUntil([&] { return server.activeConnections() == 0; }));
}

TEST(AgentHTTPServer, SeventeenthConnectionIsDropped) {
    // The idle connections have to outlive the checks below. With a short limit they could time
    // out and free their places too early.
    AgentHTTPServer server(AgentHTTPServer::Timing{5s, 5s, 5s});
    server.start(0, echo);
    uint16_t port = server.port();
    std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::vector<std::unique_ptr<RawHttpClient>> holders;
    for (int i = 0; i < 16; ++i) {
        holders.push_back(std::make_unique<RawHttpClient>(port));
        ASSERT_TRUE(holders.back()->connected());
    }
    // A client counts as connected once the system has queued it, before the server accepts it.
    // Waiting for 16 makes sure that the next client really is the seventeenth.
    ASSERT_TRUE(waitUntil([&] { return server.activeConnections() == 16; }));

    RawHttpClient seventeenth(port);
    EXPECT_EQ(seventeenth.readAll(3000), "");  // closed without a byte

    // One of the sixteen finishes; a new connection gets its place.
    holders[0]->send("GET /first HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(statusLine(holders[0]->readAll()), "HTTP/1.1 200 OK");
    // The client can have its whole answer before the server gives up the place, so the next
    // connection waits for the count to drop.
    ASSERT_TRUE(waitUntil([&] { return server.activeConnections() == 15; }));
    std::string answer = RawHttpClient::exchange(port, "GET /next HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");

    holders.clear();
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return server.activeConnections() == 0; }));
}

TEST(AgentHTTPServer, PeerOtherThanTheLoopbackAddressIsDropped) {
    AgentHTTPServer server;
    server.start(0, echo);
    std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    RawHttpClient other(server.port(), "127.0.0.2");
    ASSERT_TRUE(other.connected());
    // The request itself is valid, so only the peer's address can be the reason. Such a peer gets
    // no bytes at all, unlike a malformed request, which gets the 400 answer.
    other.send("GET / HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(other.readAll(3000), "");
}

TEST(AgentHTTPServer, DrippingClientIsRefusedAfterTenSeconds) {
    AgentHTTPServer server;  // the real limits: 10 s per call and per request
    server.start(0, echo);
    RawHttpClient client(server.port());
    auto started = std::chrono::steady_clock::now();
    std::atomic<bool> done = false;
    std::thread drip([&] {
        // A byte every 2 s: every single read succeeds well within its 10 s.
        std::string line = "GET / HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaa";
        // At one byte every 2 s this line takes well over a minute and never completes the header
        // block, so the request limit must strike first.
        for (char c : line) {
            // The 2 s are slept in steps of 100 ms, so the thread notices done quickly and the
            // join below does not wait long.
            for (int i = 0; i < 20 && !done; ++i) {
                std::this_thread::sleep_for(100ms);
            }
            if (done || !client.send(std::string(1, c))) {
                return;
            }
        }
    });
    std::string answer = client.readAll(15000);
    auto elapsed = std::chrono::steady_clock::now() - started;
    done = true;
    drip.join();
    EXPECT_EQ(answer, kInvalid);
    // Had only the single reads been limited, no limit would have struck, as a byte arrives every
    // 2 s. An end near 10 s shows that the limit covers the whole request.
    EXPECT_GE(elapsed, 9500ms);
    EXPECT_LT(elapsed, 12s);
}

TEST(AgentHTTPServer, StartAndStop) {
    AgentHTTPServer server;
    // Counts calls to the first handler, which shows below that the second start did not replace
    // it.
    std::atomic<int> firstCalls = 0;
    server.start(0, [&](AgentHTTPRequest r, AgentHTTPServer::Reply reply) {
        ++firstCalls;
        echo(std::move(r), std::move(reply));
    });
    uint16_t port = server.port();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(server.isListening());
    // A second start changes nothing: same port, same handler.
    server.start(0, [](AgentHTTPRequest, AgentHTTPServer::Reply reply) { reply({500, {}, ""}); });
    EXPECT_EQ(server.port(), port);
    std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    EXPECT_EQ(statusLine(RawHttpClient::exchange(port, "GET / HTTP/1.1\r\n" + host + "\r\n")),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(firstCalls, 1);

    server.stop();
    EXPECT_FALSE(server.isListening());
    // The server forgets its port on stop, so the checks that follow use the local copy.
    EXPECT_EQ(server.port(), 0);
    EXPECT_FALSE(RawHttpClient(port).connected());
    server.stop();  // nothing to do

    // The same port listens again.
    server.start(port, echo);
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(statusLine(RawHttpClient::exchange(port, "GET / HTTP/1.1\r\n" + host + "\r\n")),
              "HTTP/1.1 200 OK");

    // A second listener cannot take the port.
    AgentHTTPServer other;
    try {
        // The first server still listens on this port, so the bind must fail, and the message has
        // to name the port.
        other.start(port, echo);
        FAIL() << "bound a port in use";
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.message(),
                  "Port " + std::to_string(port) +
                      " is unavailable. Quit the other listener before enabling AI Agents.");
    }
}

TEST(AgentHTTPServer, AcceptFailuresAreRetriedWhileListening) {
    AgentHTTPServer server;
    server.start(0, echo);
    std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    // One exchange first: the accept thread is running and waits in accept.
    ASSERT_EQ(
        statusLine(RawHttpClient::exchange(server.port(), "GET / HTTP/1.1\r\n" + host + "\r\n")),
        "HTTP/1.1 200 OK");
    // The finished exchange must give back its descriptor first. Freed later, it would leave the
    // server one to accept with.
    ASSERT_TRUE(waitUntil([&] { return server.activeConnections() == 0; }));

    // Use up every descriptor under a lowered limit: the pending accept now
    // fails with EMFILE.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Only the soft limit is lowered. The hard limit stays, so the original value can be restored
    // without privileges, and 512 keeps the loop below short.
    lowered.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    // Copies descriptor 0 until the system refuses, which fills every free number below the limit.
    for (int fd; (fd = ::dup(0)) >= 0;) {
        fillers.push_back(fd);
    }
    // Checked before any other call can overwrite errno. It proves that the loop ended for want of
    // descriptors and not for another reason.
    ASSERT_EQ(errno, EMFILE);
    // One descriptor for the client; the server has none left to accept it.
    ::close(fillers.back());
    fillers.pop_back();
    RawHttpClient client(server.port());
    // Connecting succeeds although the server cannot accept, because the system completes the
    // connection and queues it for the listener.
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /after HTTP/1.1\r\n" + host + "\r\n"));
    std::this_thread::sleep_for(350ms);  // several failed accepts
    // The descriptors must be free before the answer is read, or the server could not accept the
    // waiting client.
    for (int fd : fillers) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &original);

    // The listener kept accepting: the waiting connection is served.
    std::string answer = client.readAll(5000);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    // The echoed target shows that the answer belongs to the request sent during the shortage.
    EXPECT_NE(answer.find("GET /after "), std::string::npos);
    EXPECT_TRUE(server.isListening());
}
