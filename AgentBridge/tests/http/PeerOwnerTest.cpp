// SPDX-License-Identifier: MIT
// Only the owner's own programs reach the loopback listener: the kernel's
// answer about each connection's other end, and the listener refusing any
// other account before it reads a byte.
#include "agentbridge/http/PeerOwnerLookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ForeignClient.h"
#include "RawHttpClient.h"
#include "agentbridge/http/AgentHTTPServer.h"
#include "diskcore/foundation/UniqueFd.h"

using namespace agentbridge;
using agentbridge::testing::CurlRun;
using agentbridge::testing::RawHttpClient;
using namespace std::chrono_literals;

namespace {

// A bare listening socket on 127.0.0.1, so a test holds both ends itself.
struct BareListener {
    // The port is left at 0, so the kernel picks a free one and `getsockname` reads it back after
    // the bind. Tests running side by side therefore do not compete for a port.
    BareListener() {
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd.get(), 4);
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Waits at most 15 seconds and then returns an empty descriptor, so a client that never
    // connects fails the caller's ASSERT_TRUE instead of hanging the test.
    diskcore::UniqueFd accept() {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 15000) <= 0) {
            return diskcore::UniqueFd();
        }
        return diskcore::UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    diskcore::UniqueFd fd;
    uint16_t port = 0;
};

// The parameter is the source of the answer, so the same expectations are put to each way of
// asking the kernel.
class PeerOwnerLookupTest : public ::testing::TestWithParam<SystemPeerOwnerLookup::Source> {};

// Answers what it is told, counting the questions.
class StandInPeers final : public PeerOwnerLookup {
public:
    explicit StandInPeers(std::optional<uid_t> answer) : m_answer(answer) {}
    // The descriptor is ignored. The counter is mutable because this method is const, and atomic
    // because the server may ask on a different thread from the one that reads the count.
    std::optional<uid_t> ownerOf(int) const override {
        ++asked;
        return m_answer;
    }
    mutable std::atomic<int> asked = 0;

private:
    std::optional<uid_t> m_answer;
};

}  // namespace

TEST_P(PeerOwnerLookupTest, OwnerOfTheOtherEnd) {
    SystemPeerOwnerLookup lookup(GetParam());
    BareListener listener;

    // This process's own connection.
    {
        // The kernel completes the handshake from the listen queue, so connecting before `accept`
        // on the same thread does not block.
        RawHttpClient own(listener.port);
        diskcore::UniqueFd accepted = listener.accept();
        ASSERT_TRUE(accepted);
        EXPECT_EQ(lookup.ownerOf(accepted.get()), std::optional<uid_t>(::geteuid()));
    }
    // An end its process has closed is owned by nobody any more (the kernel
    // reports such ends as uid 0, which would pass for root).
    {
        // Held by pointer so that the client's end can be closed at a chosen moment while the
        // accepted end stays open.
        auto closed = std::make_unique<RawHttpClient>(listener.port);
        diskcore::UniqueFd accepted = listener.accept();
        ASSERT_TRUE(accepted);
        closed.reset();
        std::this_thread::sleep_for(100ms);  // the close's FIN crosses the loopback
        EXPECT_EQ(lookup.ownerOf(accepted.get()), std::nullopt);
    }
    // An IPv6 socket of this process that reached ::ffff:127.0.0.1.
    {
        // The client's socket is IPv6 while the listener's is IPv4, so a lookup confined to IPv4
        // sockets could miss the owner. Where no IPv6 socket can be made, this part is passed
        // over.
        diskcore::UniqueFd dual(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (dual) {
            sockaddr_in6 mapped{};
            mapped.sin6_family = AF_INET6;
            mapped.sin6_port = htons(listener.port);
            ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
            ASSERT_EQ(::connect(dual.get(), reinterpret_cast<sockaddr*>(&mapped), sizeof mapped),
                      0);
            diskcore::UniqueFd accepted = listener.accept();
            ASSERT_TRUE(accepted);
            EXPECT_EQ(lookup.ownerOf(accepted.get()), std::optional<uid_t>(::geteuid()));
        }
    }
    // Not a TCP connection at all.
    EXPECT_EQ(lookup.ownerOf(listener.fd.get()), std::nullopt);

    // Another account's connection.
    if (auto why = agentbridge::testing::strangerUnavailable()) {
        // Leaves the test here and reports it as skipped. The checks above have already run by
        // then, so they still count without root.
        GTEST_SKIP() << "the other account's client is not run: " << *why;
    }
    // Nobody answers this request. `accepted` is declared later and so destroyed first, which
    // closes the connection and lets curl end before the destructor of `stranger` waits for it.
    CurlRun stranger(true, "http://127.0.0.1:" + std::to_string(listener.port) + "/", false);
    diskcore::UniqueFd accepted = listener.accept();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(lookup.ownerOf(accepted.get()),
              std::optional<uid_t>(agentbridge::testing::kStranger));
}

// `Either` has to give the same answers as the two single sources.
INSTANTIATE_TEST_SUITE_P(Sources, PeerOwnerLookupTest,
                         ::testing::Values(SystemPeerOwnerLookup::Source::SocketDiag,
                                           SystemPeerOwnerLookup::Source::ProcNetTcp,
                                           SystemPeerOwnerLookup::Source::Either));

TEST(AgentHTTPServer, AnotherAccountIsClosedOnEveryRouteAndTheOwnerServed) {
    if (auto why = agentbridge::testing::strangerUnavailable()) {
        GTEST_SKIP() << "the other account's client is not run: " << *why;
    }
    AgentHTTPServer server;  // the system's own answer
    // The handler holds a reference to this counter, which is destroyed before `server`; hence the
    // explicit `stop` at the end.
    std::atomic<int> handled = 0;
    // Port 0 asks for a free port, read back through `port()`. The handler replies 200 whatever
    // the path, so a 200 shows that the request got through to it.
    server.start(0, [&](AgentHTTPRequest, AgentHTTPServer::Reply reply) {
        ++handled;
        reply({200, {{"Content-Type", "application/json"}}, "{}"});
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    struct Route {
        const char* path;
        bool post;
    };
    const Route routes[] = {{"/.well-known/oauth-authorization-server", false},
                            {"/register", true},
                            {"/authorize?client_id=x", false},
                            {"/token", true},
                            {"/mcp", true}};
    for (const Route& route : routes) {
        SCOPED_TRACE(route.path);
        // "000" means that curl got no HTTP answer at all, not even an error status. The zero
        // count shows in addition that the handler was not run for a request whose answer was then
        // withheld.
        EXPECT_EQ(CurlRun(true, base + route.path, route.post).finish(), "000");
        EXPECT_EQ(handled, 0);
    }
    // The same routes as the owner. This also rules out that the "000" results came from a server
    // that was not answering anyone.
    for (const Route& route : routes) {
        SCOPED_TRACE(route.path);
        EXPECT_EQ(CurlRun(false, base + route.path, route.post).finish(), "200");
    }
    // One for each route, all from the owner's round.
    EXPECT_EQ(handled, 5);
    server.stop();
}

// The connections really come from this process and only the reported owner is made up, so the
// rule can be tested without root.
TEST(AgentHTTPServer, PeerOwnerDecidesBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        std::optional<uid_t> owner;
        bool served;
    };
    // The root row depends on who runs the test: under uid 0, root is the owner and is served. An
    // owner that cannot be determined counts as a refusal.
    const Case cases[] = {
        {"the owner", ::geteuid(), true},
        {"another account", ::geteuid() + 1, false},
        {"root, when the owner is not", 0, ::geteuid() == 0},
        {"no owner to be found", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peers = std::make_shared<StandInPeers>(c.owner);
        AgentHTTPServer server(AgentHTTPServer::Timing{3s, 3s, 3s}, peers);
        std::atomic<int> handled = 0;
        server.start(0, [&](AgentHTTPRequest, AgentHTTPServer::Reply reply) {
            ++handled;
            reply({200, {}, "ok"});
        });
        std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
        // A malformed request too: a refused peer does not even get the 400.
        for (const std::string& wire :
             {"POST /register HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}",
              std::string("GET / HTTP/1.0\r\n\r\n")}) {
            std::string answer = RawHttpClient::exchange(server.port(), wire);
            // A served peer gets bytes for both wires, the handler's "ok" and then an error for
            // the HTTP/1.0 line. A refused one gets nothing for either.
            EXPECT_EQ(answer.empty(), !c.served) << answer.substr(0, 40);
        }
        // One question for each connection, and there are two wires.
        EXPECT_EQ(peers->asked, 2);
        // The malformed request never reaches the handler, so even a served peer adds only one.
        EXPECT_EQ(handled, c.served ? 1 : 0);
        server.stop();
    }
}
