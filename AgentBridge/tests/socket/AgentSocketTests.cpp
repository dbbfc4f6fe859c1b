// SPDX-License-Identifier: MIT
// The socket server in a child process, clients in this one (and the other
// way round for the foreign-peer cases).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "agentbridge/socket/AgentSocketServer.h"
#include "socket/AcceptCall.h"
#include "support/ServerChild.h"
#include "support/TempFolder.h"

using namespace agentbridge;
using agentbridge::testing::ServerChild;
using agentbridge::testing::TempFolder;
using namespace std::chrono_literals;

namespace {

// Drives the agent socket server and client against each other over Unix sockets in a temporary
// folder. send goes through the real client, while rawConnect, sendAll and receiveAll put chosen
// bytes on the wire and read until the server closes. ServerChild gives a server in another
// process; tests that call stop, inspect the listening state or inject accept failures run a
// server in this one. Failures are compared by message through failureOf, which returns "no error"
// when nothing is thrown.
constexpr size_t kMiB = AgentSocketClient::maximumMessageBytes;

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const diskcore::EngineError& error) {
        return error.message();
    }
    return "no error";
}

AgentJSON send(const std::string& path, const std::string& operation,
               AgentJSON payload = AgentJSON(), std::optional<std::string> token = std::nullopt) {
    return AgentSocketClient::request(
        AgentBridgeRequest(operation, std::move(token), std::move(payload)), path);
}

diskcore::UniqueFd rawConnect(const std::string& path) {
    diskcore::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = AgentSocketClient::address(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) !=
        0) {
        return {};
    }
    return fd;
}

// Repeats after short sends until all bytes are out. The server may close in the middle of a send;
// MSG_NOSIGNAL turns the resulting SIGPIPE, which would end the test process, into an error, and
// the function then returns quietly.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Everything the server sends until it closes.
std::string receiveAll(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    // Zero means an orderly close and a negative result an error such as a reset; both end the
    // loop and keep what has arrived.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A request line of exactly `total` bytes (line feed not counted).
std::string countLineOf(size_t total) {
    // The fixed parts take 32 and 2 bytes, so a total of 100 gives 66 filler bytes. The total must
    // be at least 34, or the subtraction wraps around.
    std::string head = R"({"operation":"count","payload":")";
    std::string tail = R"("})";
    return head + std::string(total - head.size() - tail.size(), 'p') + tail;
}

}  // namespace

TEST(AgentSocket, RequestAndReplyAcrossProcesses) {
    TempFolder temp;
    std::string path = temp / "run/agent.sock";
    ServerChild server(path);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(agentbridge::testing::modeOf(temp / "run"), 0700);
    // In the raw literal \n is a JSON escape of two characters, so no real line feed enters the
    // request and the one-line framing holds.
    AgentJSON reply = send(path, "echo", AgentJSON::decode(R"({"a":["line\nfeed",1.5]})"), "tok");
    EXPECT_EQ(reply.text(),
              R"({"operation":"echo","payload":{"a":["line\nfeed",1.5]},"token":"tok"})");
    EXPECT_EQ(send(path, "echo")["payload"], AgentJSON());
    EXPECT_FALSE(send(path, "echo").object()->count("token"));
}

TEST(AgentSocket, FramingSplitWritesOneLineOnlyAndBadEnvelopes) {
    TempFolder temp;
    std::string path = temp / "agent.sock";
    ServerChild server(path);
    {
        diskcore::UniqueFd fd = rawConnect(path);
        sendAll(fd.get(), R"({"operation":"echo","payload":7})");
        // Gives the server time to read the first part alone; it has to hold it until the line
        // feed arrives.
        std::this_thread::sleep_for(200ms);
        sendAll(fd.get(), "\n");
        EXPECT_EQ(receiveAll(fd.get()), "{\"operation\":\"echo\",\"payload\":7}\n");
    }
    struct Case {
        const char* bytes;
        const char* reply;
    };
    // Two lines at once, a missing payload, broken JSON and an empty line all end in a close
    // without a reply. The last case passes: outer white space, a carriage return, another member
    // order and an unknown member do no harm.
    for (const Case& c :
         {Case{"{\"operation\":\"echo\",\"payload\":1}\n{\"operation\":\"echo\",\"payload\":2}\n",
               ""},
          Case{"{\"operation\":\"echo\"}\n", ""},
          Case{"{\"operation\":\"echo\",\"payload\":[}\n", ""}, Case{"\n", ""},
          Case{"{\"operation\":\"silent\",\"payload\":1}\n", ""},
          Case{"  {\"payload\":1,\"x\":2,\"operation\":\"echo\"}\r\n",
               "{\"operation\":\"echo\",\"payload\":1}\n"}}) {
        diskcore::UniqueFd fd = rawConnect(path);
        sendAll(fd.get(), c.bytes);
        EXPECT_EQ(receiveAll(fd.get()), c.reply) << c.bytes;
    }
    // The client's view of a request refused without a reply.
    EXPECT_EQ(failureOf([&] { send(path, "silent"); }), "Agent connection closed or timed out.");
}

TEST(AgentSocket, LinesOfOneMebibyteAndOneByteMore) {
    TempFolder temp;
    std::string path = temp / "agent.sock";
    ServerChild server(path);
    for (size_t size : {kMiB, kMiB + 1}) {
        diskcore::UniqueFd fd = rawConnect(path);
        std::string line = countLineOf(size) + "\n";
        // The line may be larger than the socket buffers, so it is sent while this thread reads.
        // The shutdown below frees a send that is still waiting, so that join can return.
        std::thread writer([&] { sendAll(fd.get(), line); });
        std::string reply = receiveAll(fd.get());
        ::shutdown(fd.get(), SHUT_RDWR);
        writer.join();
        if (size == kMiB) {
            EXPECT_EQ(reply, "1\n");
        } else {
            EXPECT_EQ(reply, "");
        }
    }
    // The reply's two quotes count toward the limit, so a JSON text of exactly the limit carries
    // two characters fewer. With one byte more the client gets no reply.
    EXPECT_EQ(send(path, "big", kMiB).string()->size(), kMiB - 2);
    EXPECT_EQ(failureOf([&] { send(path, "big", kMiB + 1); }),
              "Agent connection closed or timed out.");
    // The client refuses to send what the server would refuse to read.
    EXPECT_EQ(failureOf([&] { send(path, "echo", std::string(kMiB, 'x')); }),
              "Agent response exceeds the 1 MiB limit. Use pagination.");
}

TEST(AgentSocket, SeventeenthConnectionIsClosedAtOnce) {
    TempFolder temp;
    std::string path = temp / "agent.sock";
    ServerChild server(path);
    std::vector<diskcore::UniqueFd> waiting;
    for (int i = 0; i < 16; ++i) {
        waiting.push_back(rawConnect(path));
        sendAll(waiting.back().get(), "{\"operation\":\"sleep\",\"payload\":3}\n");
    }
    std::this_thread::sleep_for(300ms);  // all sixteen accepted and counted
    auto start = std::chrono::steady_clock::now();
    std::string failure = failureOf([&] { send(path, "echo"); });
    // Which message appears depends on whether the close arrives before or after the client has
    // written its request.
    EXPECT_TRUE(failure == "Agent connection closed or timed out." ||
                failure == "Cannot write to the agent connection.")
        << failure;
    // Two seconds is less than the sleepers hold their places, so the extra connection was turned
    // away and did not wait for a free one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    for (auto& fd : waiting) {
        EXPECT_EQ(receiveAll(fd.get()), "{\"slept\":true}\n");
    }
    waiting.clear();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(send(path, "echo")["operation"], AgentJSON("echo"));
}

TEST(AgentSocket, SilentClientIsDroppedAndSlowHandlerTimesOut) {
    TempFolder temp;
    std::string path = temp / "agent.sock";
    ServerChild server(path);
    // Runs beside the idle connection, so the two waits overlap instead of adding up. The handler
    // would reply after 11.5 seconds, and the failure shows that the exchange is given up before
    // that.
    std::thread slow([&] {
        EXPECT_EQ(failureOf([&] { send(path, "sleep", 11.5); }),
                  "Agent connection closed or timed out.");
    });
    diskcore::UniqueFd idle = rawConnect(path);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiveAll(idle.get()), "");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 9s);
    EXPECT_LT(waited, 20s);
    slow.join();
}

TEST(AgentSocket, StartRefusesLiveUnsafeAndOverlongPaths) {
    TempFolder temp;
    std::string path = temp / "agent.sock";
    {
        ServerChild first(path);
        AgentSocketServer second;
        EXPECT_EQ(failureOf([&] { second.start(path, {}); }),
                  "Another Zizarer instance is listening.");
        EXPECT_FALSE(second.isListening());
        EXPECT_EQ(send(path, "echo")["operation"],
                  AgentJSON("echo"));  // the first one's socket stays
    }
    // A stale socket left by a crash: bound, never listening.
    {
        // Closing a bound socket does not remove its file, so after this block the path exists
        // with nobody behind it and connecting is refused. The start below has to replace it.
        diskcore::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        auto address = AgentSocketClient::address(path);
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address.address),
                         address.length),
                  0);
        ::chmod(path.c_str(), 0600);
    }
    AgentSocketServer server;
    server.start(path, [](AgentBridgeRequest, AgentSocketServer::Reply reply) {
        reply(AgentJSON("in-process"));
    });
    EXPECT_TRUE(server.isListening());
    server.start(temp / "other.sock", {});  // already listening: nothing happens
    EXPECT_EQ(agentbridge::testing::modeOf(temp / "other.sock"), -1);
    EXPECT_EQ(send(path, "x"), AgentJSON("in-process"));
    server.stop();
    server.stop();
    EXPECT_EQ(agentbridge::testing::modeOf(path), -1);

    const std::string unsafe = "An unsafe item occupies the agent socket location.";
    agentbridge::testing::writeFile(temp / "file.sock", "keep");
    ::mkdir((temp / "dir.sock").c_str(), 0700);
    ::symlink(path.c_str(), (temp / "link.sock").c_str());
    // The link's target was removed by stop above, so it dangles; it is refused all the same, and
    // all three items must still exist afterwards.
    for (const char* name : {"file.sock", "dir.sock", "link.sock"}) {
        AgentSocketServer refused;
        EXPECT_EQ(failureOf([&] { refused.start(temp / name, {}); }), unsafe) << name;
        EXPECT_NE(agentbridge::testing::modeOf(temp / name), -1) << name;
    }

    std::string base = temp.path() + "/";
    // Linux gives a socket path 108 bytes including the closing null, so 107 fit. With a base of
    // 20 characters the filler is 107 - 20 - 5 = 82.
    std::string fits = base + std::string(107 - base.size() - 5, 'd') + ".sock";
    ASSERT_EQ(fits.size(), 107u);
    AgentSocketServer longest;
    longest.start(fits,
                  [](AgentBridgeRequest, AgentSocketServer::Reply reply) { reply(AgentJSON(1)); });
    EXPECT_EQ(send(fits, "x"), AgentJSON(1));
    std::string tooLong = fits + "x";
    AgentSocketServer overlong;
    EXPECT_EQ(failureOf([&] { overlong.start(tooLong, {}); }),
              "The agent socket path is too long.");
    EXPECT_EQ(failureOf([&] { AgentSocketClient::address(tooLong); }),
              "The agent socket path is too long.");
    // The explicit length 8 keeps the null byte inside the string. Taken as a C string the path
    // would end there and name /tmp/a, so it is refused, with the same message as an overlong one.
    EXPECT_EQ(failureOf([&] { AgentSocketClient::address(std::string("/tmp/a\0b", 8)); }),
              "The agent socket path is too long.");
}

// The handler learns which process sent the request (its SO_PEERCRED pid),
// so a waiting request can be tied to a client that may exit; the envelope
// a client sends never carries it.
TEST(AgentSocket, TheHandlerKnowsThePeerProcess) {
    TempFolder temp;
    std::string path = temp / "agent.sock";
    AgentSocketServer server;
    server.start(path, [](AgentBridgeRequest request, AgentSocketServer::Reply reply) {
        reply(AgentJSON::Object{{"peer", request.peerProcess ? AgentJSON(static_cast<double>(*request.peerProcess))
                                                             : AgentJSON()}});
    });
    EXPECT_EQ(send(path, "who")["peer"], AgentJSON(static_cast<double>(::getpid())));
    // The pid is set by hand to show that encoding drops it and decoding leaves it empty, so a
    // client cannot claim another pid this way.
    AgentBridgeRequest request("who", std::nullopt, AgentJSON());
    request.peerProcess = 42;
    EXPECT_EQ(request.encoded().find("42"), std::string::npos);
    EXPECT_EQ(AgentBridgeRequest::decode(request.encoded()).peerProcess, std::nullopt);
}

TEST(AgentSocket, StopLeavesAReplacedSocketFileAlone) {
    TempFolder temp;
    std::string path = temp / "agent.sock";
    AgentSocketServer server;
    server.start(path, {});
    ::unlink(path.c_str());
    diskcore::UniqueFd other(::socket(AF_UNIX, SOCK_STREAM, 0));
    auto address = AgentSocketClient::address(path);
    // Binding after the unlink creates a new file under the old name. stop must see that it is not
    // the one it made; going by the path alone would delete it.
    ASSERT_EQ(
        ::bind(other.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length),
        0);
    server.stop();
    EXPECT_NE(agentbridge::testing::modeOf(path), -1);
}

TEST(AgentSocket, ClientWithoutListenerLeavesAnEmptyPrivateFolder) {
    TempFolder temp;
    std::string path = temp / "zizarer/agent.sock";
    EXPECT_EQ(failureOf([&] { send(path, "echo"); }),
              "Open Zizarer and enable AI Agents to connect.");
    EXPECT_EQ(agentbridge::testing::modeOf(temp / "zizarer"), 0700);
    EXPECT_TRUE(std::filesystem::is_empty(temp / "zizarer"));
    ::chmod((temp / "zizarer").c_str(), 0750);
    EXPECT_EQ(failureOf([&] { send(path, "echo"); }),
              "The agent directory must belong to your account and be private (0700).");
    ::chmod((temp / "zizarer").c_str(), 0700);
    // A socket open to others is not this user's private listener.
    ServerChild server(path);
    ::chmod(path.c_str(), 0666);
    EXPECT_EQ(failureOf([&] { send(path, "echo"); }),
              "Open Zizarer and enable AI Agents to connect.");
}

namespace {

// Accept failures injected into the server of this process: the next
// `failures` calls fail with `error`, then the real call runs.
std::atomic<int> failures{0};
std::atomic<int> injectedError{0};
std::atomic<int> acceptCalls{0};

// Replaces accept4 in the server's loop. It counts the call before anything else, so a rising
// counter means the loop has reached an accept, whether that then fails or blocks.
int failingAccept(int fd, sockaddr* address, socklen_t* length, int flags) {
    ++acceptCalls;
    if (failures > 0) {
        --failures;
        errno = injectedError;
        return -1;
    }
    return ::accept4(fd, address, length, flags);
}

// Waits until the server's loop sits in an accept call.
void waitForAccept(int callsBefore) {
    // Polls for at most 400 x 5 ms, about two seconds. The counter rises just before the real
    // accept is entered, so the last pause gives the thread time to block in it.
    for (int i = 0; i < 400 && acceptCalls <= callsBefore; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(20ms);
}

// Installs the failing call for one test and puts accept4 back at its end. Declare it before the
// server: locals are destroyed in reverse order, so the server is gone before the call changes
// back.
struct InjectedAccept {
    InjectedAccept() { agentbridge::detail::acceptCall = &failingAccept; }
    ~InjectedAccept() { agentbridge::detail::acceptCall = &::accept4; }
};

}  // namespace

TEST(AgentSocket, AcceptFailuresAreRetriedAfterAPauseWhenResourcesRunOut) {
    InjectedAccept injected;
    TempFolder temp;
    std::string path = temp / "agent.sock";
    AgentSocketServer server;
    for (int error : {EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EPROTO, EINTR}) {
        // Cleared before start so that the first accept is a real one; the call count is also
        // taken before it so that waitForAccept can notice that accept.
        failures = 0;
        int calls = acceptCalls;
        server.start(path, [](AgentBridgeRequest, AgentSocketServer::Reply reply) {
            reply(AgentJSON("served"));
        });
        waitForAccept(calls);
        // The error is set first, because a positive failure count is what makes the accept thread
        // use it.
        injectedError = error;
        failures = 3;
        auto start = std::chrono::steady_clock::now();
        // The loop is blocked in a real accept: the first request goes
        // through it, the next three accepts fail, the request after that is
        // served once the failures are over.
        EXPECT_EQ(send(path, "x"), AgentJSON("served")) << error;
        EXPECT_EQ(send(path, "x"), AgentJSON("served")) << error;
        auto waited = std::chrono::steady_clock::now() - start;
        bool pauses = error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
        // Three failures in at least 300 ms means an average pause of 100 ms or more. The other
        // errors must be retried too, but no minimum wait is checked.
        if (pauses) {
            EXPECT_GE(waited, 300ms) << error;
        }
        EXPECT_TRUE(server.isListening()) << error;
        server.stop();
    }
}

TEST(AgentSocket, AListenerThatIsGoneEndsTheLoopAndIsNotListening) {
    InjectedAccept injected;
    TempFolder temp;
    std::string path = temp / "agent.sock";
    AgentSocketServer server;
    int calls = acceptCalls;
    server.start(path,
                 [](AgentBridgeRequest, AgentSocketServer::Reply reply) { reply(AgentJSON(1)); });
    waitForAccept(calls);
    // EBADF means the listening descriptor itself is unusable, so retrying is pointless and the
    // loop has to end.
    injectedError = EBADF;
    failures = 1;
    EXPECT_EQ(send(path, "x"), AgentJSON(1));  // through the accept already waiting
    // The loop ends on its own thread, possibly after the reply has arrived, so the state is
    // polled for about one second.
    for (int i = 0; i < 200 && server.isListening(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(server.isListening());
    // A new start listens again.
    server.start(path,
                 [](AgentBridgeRequest, AgentSocketServer::Reply reply) { reply(AgentJSON(2)); });
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(send(path, "x"), AgentJSON(2));
}

namespace {

// Child bodies for the foreign-peer cases: the effective uid 65534 is what
// SO_PEERCRED reports; the file-system uid stays root so the 0700 folder can
// still be reached.
void foreignClient(int out, const std::string& path) {
    // Real and saved uid stay 0, which lets setfsuid restore the file-system uid that setresuid
    // changed along with the effective one.
    if (::setresuid(0, 65534, 0) != 0) {
        ::_exit(2);
    }
    ::setfsuid(0);
    diskcore::UniqueFd fd = rawConnect(path);
    if (!fd) {
        (void)!::write(out, "noconnect", 9);
        return;
    }
    sendAll(fd.get(), "{\"operation\":\"count\",\"payload\":null}\n");
    std::string reply = receiveAll(fd.get());
    (void)!::write(out, reply.data(), reply.size());
    if (reply.empty()) {
        (void)!::write(out, "closed", 6);
    }
}

void foreignListener(int out, const std::string& path) {
    diskcore::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    auto address = AgentSocketClient::address(path);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.address),
               address.length) != 0) {
        ::_exit(2);
    }
    ::chmod(path.c_str(), 0600);
    // listen must come after the uid change: Linux records the credentials that a connecting
    // client sees when listen is called. The bind above ran as root, so the owner of the socket
    // file does not give the other account away.
    if (::setresuid(0, 65534, 0) != 0 || ::listen(listener.get(), 4) != 0) {
        ::_exit(2);
    }
    (void)!::write(out, "listening", 9);
    ::close(out);
    ::sleep(3);
}

}  // namespace

TEST(AgentSocket, PeersOfAnotherAccountAreRefusedOnBothSides) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as uid 65534 in a child";
    }
    TempFolder temp;
    std::string path = temp / "agent.sock";
    {
        ServerChild server(path);
        EXPECT_EQ(agentbridge::testing::runInChild(foreignClient, path), "closed");
        EXPECT_EQ(send(path, "count"),
                  AgentJSON(1));  // the foreign request never reached the handler
    }
    // A listener whose process runs as another user.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        foreignListener(ready[1], path);
        ::_exit(0);
    }
    ::close(ready[1]);
    char buffer[16];
    // With the parent's write end closed, read returns 0 if the child dies early, and the test
    // fails instead of hanging.
    ASSERT_GT(::read(ready[0], buffer, sizeof buffer), 0);
    ::close(ready[0]);
    EXPECT_EQ(failureOf([&] { send(path, "echo"); }), "The listener belongs to another account.");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
