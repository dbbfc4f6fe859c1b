// SPDX-License-Identifier: MIT
#include "agentbridge/http/HttpWire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace agentbridge;
using namespace std::chrono_literals;

namespace {

// Reads one request from `wire` sent over a socket pair, the writer closing
// its side when `close` is set.
AgentHTTPRequest readFrom(const std::string& wire, bool close = true, uint16_t port = 8080) {
    // `pair[0]` is the end `readRequest` reads; `pair[1]` belongs to the writer thread until that
    // thread is joined.
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The bytes go out on a second thread because a wire larger than the socket buffer, such as
    // the 1,048,576-byte body below, blocks `send` until somebody reads. Sending first and reading
    // afterwards on one thread would hang.
    std::thread writer([&] {
        size_t done = 0;
        while (done < wire.size()) {
            // The reader may refuse and shut its end while bytes are still being sent.
            // MSG_NOSIGNAL turns that into a failed `send`, which ends the loop, instead of a
            // SIGPIPE that would kill the test program.
            ssize_t put = ::send(pair[1], wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
            if (put <= 0) {
                break;
            }
            done += static_cast<size_t>(put);
        }
        // Half-closing gives the reader an end of stream, so a truncated wire fails at once. With
        // `close` false the reader has to wait for its own deadline.
        if (close) {
            ::shutdown(pair[1], SHUT_WR);
        }
    });
    // Runs on return and when `readRequest` throws alike; destroying a thread that is still
    // joinable would terminate the program. The order matters: the shutdown wakes a writer blocked
    // in `send`, the join waits for it, and only then are the descriptors closed, so the writer
    // never uses a closed one.
    struct Cleanup {
        int* pair;
        std::thread* writer;
        ~Cleanup() {
            ::shutdown(pair[0], SHUT_RDWR);
            writer->join();
            ::close(pair[0]);
            ::close(pair[1]);
        }
    } cleanup{pair, &writer};
    // The deadline is an absolute time two seconds from now; SilentPeerTimesOut relies on that
    // figure.
    return http::readRequest(pair[0], port, http::Clock::now() + 2s, 2s);
}

// Turns the outcome into one string, so that a table can compare refusals and successes alike: the
// error's message, or "accepted". An exception of another type is not caught and fails the test.
std::string failureOf(const std::string& wire, bool close = true) {
    try {
        readFrom(wire, close);
    } catch (const diskcore::EngineError& error) {
        // Checked here so that each refusal in these tests also proves its domain and code, not
        // just its message.
        EXPECT_EQ(error.domain(), "Zizarer.AgentAccess");
        EXPECT_EQ(error.code(), 1);
        return error.message();
    }
    return "accepted";
}

// The port has to match the default `port` of `readFrom`, or otherwise valid requests would be
// refused for their host.
const std::string kHost = "Host: 127.0.0.1:8080\r\n";

}  // namespace

TEST(HttpWire, ReadsARequest) {
    // Covers trimming and number forms. Spaces and tabs around the content type go, and so does
    // the U+3000 at the end of X-Other, while the U+00A0 between "a" and "b" stays. The literals
    // are split before "b" because it would otherwise be read as another digit of the hex escape.
    // A length of "0005" means 5, the size of "hello".
    auto request = readFrom("POST /mcp?x=1 HTTP/1.1\r\n" + kHost +
                            "Content-Type:\t application/json \t\r\n"
                            "X-Other: a\xC2\xA0"
                            "b\xE3\x80\x80\r\n"
                            "Content-Length: 0005\r\n\r\nhello");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/mcp?x=1");
    // Names are looked up in lower case, however the client wrote them.
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("x-other"),
              "a\xC2\xA0"
              "b");
    EXPECT_EQ(request.headers.at("host"), "127.0.0.1:8080");
    EXPECT_EQ(request.body, "hello");
}

TEST(HttpWire, RefusalTable) {
    struct Case {
        std::string wire;
        std::string message;
    };
    // 8,193 bytes with the slash.
    std::string longTarget = "/" + std::string(8192, 'a');
    // Rows are grouped by the message expected. The second "host:" is a duplicate because names
    // are compared without regard to case. A length of 1048577 is refused although no body
    // follows. With a length of 10, twelve body bytes count as pipelining, and four followed by
    // the end of the stream as an incomplete body.
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"get / HTTP/1.1\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"PUT / HTTP/1.1\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"GET  / HTTP/1.1\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"GET //x HTTP/1.1\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"GET http://127.0.0.1/ HTTP/1.1\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"GET " + longTarget + " HTTP/1.1\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"GET /\x7F HTTP/1.1\r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"GET / HTTP/1.1 \r\n" + kHost + "\r\n", "Invalid HTTP request line."},
        {"\r\n\r\n", "Invalid HTTP request line."},
        {"GET / HTTP/1.1\r\n" + kHost + " folded\r\n\r\n", "Invalid HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "\tfolded\r\n\r\n", "Invalid HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "NoColon\r\n\r\n", "Invalid HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "host: 127.0.0.1:8080\r\n\r\n",
         "Invalid or duplicate HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "X_Y: 1\r\n\r\n", "Invalid or duplicate HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + ": 1\r\n\r\n", "Invalid or duplicate HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost +
             "X-A: a\x01"
             "b\r\n\r\n",
         "Invalid or duplicate HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "X-A: a\rb\r\n\r\n", "Invalid or duplicate HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "X-A: a\x7F\r\n\r\n", "Invalid or duplicate HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "X-\xC3\xA9: 1\r\n\r\n",
         "Invalid or duplicate HTTP header."},
        {"GET / HTTP/1.1\r\n" + kHost + "X-A: \xFF\r\n\r\n", "Invalid HTTP headers."},
        {"GET / HTTP/1.1\r\nHost: localhost:8080\r\n\r\n", "Host or browser origin refused."},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "Host or browser origin refused."},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:08080\r\n\r\n", "Host or browser origin refused."},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.:8080\r\n\r\n", "Host or browser origin refused."},
        {"GET / HTTP/1.1\r\n\r\n", "Host or browser origin refused."},
        {"GET / HTTP/1.1\r\n" + kHost + "Origin: null\r\n\r\n", "Host or browser origin refused."},
        {"GET / HTTP/1.1\r\n" + kHost + "Origin: http://localhost:8080\r\n\r\n",
         "Host or browser origin refused."},
        {"GET / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: identity\r\n\r\n",
         "Host or browser origin refused."},
        {"POST / HTTP/1.1\r\n" + kHost + "Content-Length: +5\r\n\r\nhello",
         "Invalid HTTP content length."},
        {"POST / HTTP/1.1\r\n" + kHost + "Content-Length: 1048577\r\n\r\n",
         "Invalid HTTP content length."},
        {"POST / HTTP/1.1\r\n" + kHost + "Content-Length:\r\n\r\n", "Invalid HTTP content length."},
        {"POST / HTTP/1.1\r\n" + kHost + "Content-Length: 99999999999999999999999\r\n\r\n",
         "Invalid HTTP content length."},
        {"POST / HTTP/1.1\r\n" + kHost + "Content-Length: 10\r\n\r\n0123456789ab",
         "HTTP pipelining is refused."},
        {"GET / HTTP/1.1\r\n" + kHost + "\r\nGET / HTTP/1.1\r\n" + kHost + "\r\n",
         "HTTP pipelining is refused."},
        {"POST / HTTP/1.1\r\n" + kHost + "Content-Length: 10\r\n\r\n0123", "Incomplete HTTP body."},
        {"GET / HTTP/1.1\r\n" + kHost, "Incomplete HTTP headers."},
        {"", "Incomplete HTTP headers."},
    };
    for (const Case& c : cases) {
        // The wire is cut to 80 bytes in the failure text so that the long target does not flood
        // the log.
        EXPECT_EQ(failureOf(c.wire), c.message) << c.wire.substr(0, 80);
    }
}

TEST(HttpWire, HeaderBlockLimit) {
    // Request line and one header padded so that the block before CR LF CR LF
    // is exactly `size` bytes.
    auto block = [](size_t size) {
        // The fixed part is 16 + 22 + 7 = 45 bytes, so 16384 gets 16,339 bytes of padding. `size`
        // must not be below 45, since the unsigned subtraction would wrap.
        std::string head = "GET / HTTP/1.1\r\n" + kHost + "X-Pad: ";
        return head + std::string(size - head.size(), 'p');
    };
    ASSERT_EQ(block(16384).size(), 16384u);
    // The closing CR LF CR LF is not counted: 16,388 bytes are sent here and still accepted.
    EXPECT_EQ(failureOf(block(16384) + "\r\n\r\n"), "accepted");
    EXPECT_EQ(failureOf(block(16385) + "\r\n\r\n"), "Invalid HTTP headers.");
    // Without an end, 16,385 bytes held are enough to refuse, even while the
    // peer keeps its side open.
    EXPECT_EQ(failureOf(block(16385), false), "HTTP headers too large.");
}

TEST(HttpWire, BodyOfTheLargestLengthIsRead) {
    // The counterpart of the 1048577 row in the refusal table: together they pin the limit to the
    // byte.
    std::string body(1048576, 'b');
    auto request =
        readFrom("POST / HTTP/1.1\r\n" + kHost + "Content-Length: 1048576\r\n\r\n" + body);
    // Comparing sizes keeps a mismatch from printing a megabyte.
    EXPECT_EQ(request.body.size(), body.size());
}

TEST(HttpWire, SilentPeerTimesOut) {
    auto started = http::Clock::now();
    EXPECT_EQ(failureOf("GET / HTTP/1.1\r\n", false), "Incomplete HTTP headers.");
    // Only a lower bound, so a slow machine cannot fail it. It shows that the refusal came from
    // waiting out the deadline, which `readFrom` sets after `started` is taken.
    EXPECT_GE(http::Clock::now() - started, 2s);
    // The headers are complete here and two of three body bytes arrive, so the wait ends with the
    // body's message instead.
    EXPECT_EQ(failureOf("POST / HTTP/1.1\r\n" + kHost + "Content-Length: 3\r\n\r\nab", false),
              "Incomplete HTTP body.");
}

TEST(HttpWire, ResponseBytes) {
    // With no headers given, the output shows what is added to a response, including a length of 0
    // for an empty body.
    AgentHTTPResponse noContent{204, {}, ""};
    EXPECT_EQ(http::responseBytes(noContent),
              "HTTP/1.1 204 OK\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n"
              "Content-Length: 0\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "X-Content-Type-Options: nosniff\r\n\r\n");

    // The caller's "Content-Length: 99" gives way to 4, the real size of "body". Headers are
    // written in byte order of their names, not in the order given: Accept is passed last and
    // comes out first.
    AgentHTTPResponse unauthorized{401,
                                   {{"WWW-Authenticate", "Bearer x"},
                                    {"Content-Length", "99"},
                                    {"content-length", "7"},
                                    {"Accept", "y"}},
                                   "body"};
    EXPECT_EQ(http::responseBytes(unauthorized),
              "HTTP/1.1 401 Error\r\n"
              "Accept: y\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n"
              "Content-Length: 4\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "WWW-Authenticate: Bearer x\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "content-length: 7\r\n\r\nbody");
    // The reason phrase is not the standard one for the code: 204 and 302 get "OK", 401 and 404
    // get "Error".
    EXPECT_TRUE(http::responseBytes({302, {}, ""}).starts_with("HTTP/1.1 302 OK\r\n"));
    EXPECT_TRUE(http::responseBytes({404, {}, ""}).starts_with("HTTP/1.1 404 Error\r\n"));

    // The same idea as `failureOf`, for the writing side: "written" stands for no exception.
    auto failure = [](const AgentHTTPResponse& response) {
        try {
            http::responseBytes(response);
        } catch (const diskcore::EngineError& error) {
            return error.message();
        }
        return std::string("written");
    };
    // A line break inside a name or value would end the header early and let the rest pass as
    // another line, so both places are tried.
    EXPECT_EQ(failure({200, {{"X", "a\nb"}}, ""}), "Invalid HTTP response header.");
    EXPECT_EQ(failure({200, {{"X\r", "a"}}, ""}), "Invalid HTTP response header.");
    // The limit applies to the body alone: 1,048,576 bytes are written even though the headers
    // come on top.
    EXPECT_EQ(failure({200, {}, std::string(1048577, 'x')}), "HTTP response too large.");
    EXPECT_EQ(failure({200, {}, std::string(1048576, 'x')}), "written");
}
