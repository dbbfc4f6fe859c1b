// SPDX-License-Identifier: MIT
// The zizarer-mcp program over pipes, against a host in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AgentDevHost.h"
#include "support/Process.h"
#include "support/TempFolder.h"

using agentbridge::AgentDevHost;
using agentbridge::AgentJSON;
using agentbridge::AgentRole;
using zizarermcp::testing::Process;
using namespace std::chrono_literals;

namespace {

// Starts the built zizarer-mcp as a child process, writes lines to its input and compares what it
// prints. Helper prepares the command line and environment for most tests; where pairing matters,
// a dev host listens on the same socket, either in this process or as a second program. Many
// replies are compared as whole text, so key order and number spelling count. Tests that serve
// requests end by closing the input, which makes the helper leave with status 0.
constexpr size_t kMiB = 1048576;
const std::string kInvalidJSON =
    R"({"error":{"code":-32700,"message":"Invalid JSON."},"id":null,"jsonrpc":"2.0"})";
const std::string kTooLarge =
    R"({"error":{"code":-32700,"message":"Request exceeds 1 MiB."},"id":null,"jsonrpc":"2.0"})";

std::string ping(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
}
// Replies list their keys alphabetically, so id comes before jsonrpc here although the request has
// them the other way round.
std::string pong(int id) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})";
}

// The helper with its own runtime folder and no session bus.
struct Helper {
    agentbridge::testing::TempFolder temp;
    std::string socket = temp / "zizarer/agent.sock";
    std::unique_ptr<Process> process;

    // The given arguments come before --socket. One-shot cases pass false for withSocket, so the
    // program sees exactly the command line under test.
    explicit Helper(std::vector<std::string> arguments = {"--ephemeral"}, bool withSocket = true) {
        std::vector<std::string> argv = {ZIZARER_MCP_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (withSocket) {
            argv.push_back("--socket");
            argv.push_back(socket);
        }
        process = std::make_unique<Process>(
            argv,
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + temp.path(),
                                     "DBUS_SESSION_BUS_ADDRESS=", "ASAN_OPTIONS=detect_leaks=0"});
    }
    Process& operator*() { return *process; }
    Process* operator->() { return process.get(); }
};

// A line that is a ping with padding, exactly `size` bytes long.
std::string paddedPing(size_t size) {
    std::string head = R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":")";
    std::string tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

}  // namespace

TEST(ZizarerMCPProgram, OneShotCommandsAndBadCommandLines) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Wrong command lines also exit with 0, so the text on stderr is what tells these cases apart.
    // A --socket without an absolute path prints nothing at all, and --help before --forget leaves
    // the credentials alone.
    const Case cases[] = {
        {{"--help"},
         "zizarer-mcp [--ephemeral] [--socket /absolute/private/agent.sock] [--forget]\n"
         "Credentials are saved only in the keyring. Approve clients in Zizarer.\n"},
        {{"--help", "--forget"},
         "zizarer-mcp [--ephemeral] [--socket /absolute/private/agent.sock] [--forget]\n"
         "Credentials are saved only in the keyring. Approve clients in Zizarer.\n"},
        {{"-h"}, "Unknown option. Use --help.\n"},
        {{"--socket", "relative.sock"}, ""},
        {{"--socket"}, ""},
        // No Secret Service reachable: the keyring is unavailable.
        {{"--ephemeral", "--forget"},
         "The keyring is unavailable; credentials were not forgotten.\n"},
    };
    for (const Case& c : cases) {
        Helper helper(c.arguments, false);
        EXPECT_EQ(helper->wait(), 0);
        // Stdout carries the protocol while serving, so usage and error texts must go to stderr.
        EXPECT_EQ(helper->readLine(1s), std::nullopt);
        EXPECT_EQ(helper->errorText(), c.error);
    }
}

TEST(ZizarerMCPProgram, FramingOverPipes) {
    Helper helper;
    // Two messages in one write must give two answers, in order.
    helper->write(ping(1) + "\n" + ping(2) + "\n");
    EXPECT_EQ(helper->readLine(), pong(1));
    EXPECT_EQ(helper->readLine(), pong(2));
    std::string split = ping(3) + "\n";
    // The first ten bytes hold no line feed, so the helper has to keep them and go on reading
    // until the rest arrives.
    helper->write(split.substr(0, 10));
    std::this_thread::sleep_for(100ms);
    helper->write(split.substr(10));
    EXPECT_EQ(helper->readLine(), pong(3));
    // Four lines with four outcomes: the empty one is not JSON, the carriage return after the ping
    // is plain JSON whitespace, "{nope" does not decode, and 42 decodes but is not a request
    // object.
    helper->write("\n" + ping(4) + "\r\n{nope\n42\n");
    EXPECT_EQ(helper->readLine(), kInvalidJSON);
    EXPECT_EQ(helper->readLine(), pong(4));
    EXPECT_EQ(helper->readLine(), kInvalidJSON);
    EXPECT_EQ(
        helper->readLine(),
        R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})");
    // The notification has no id and so gets no answer; the ping lacks its line feed, so it never
    // becomes a line before the input ends.
    helper->write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                  "\n" +
                  ping(5));
    helper->closeInput();
    EXPECT_EQ(helper->readLine(),
              std::nullopt);  // the notification and the unterminated ping get nothing
    EXPECT_EQ(helper->wait(), 0);
}

TEST(ZizarerMCPProgram, RequestsOfOneMebibyteAndOneByteMore) {
    {
        // An oversized line is answered and the helper reads on.
        Helper helper;
        // The line feed is not counted, so a request of exactly 1,048,576 bytes is still accepted.
        helper->write(paddedPing(kMiB) + "\n");
        EXPECT_EQ(helper->readLine(), pong(9));
        // The ping in the same write shows that reading resumes right after the line that was too
        // long.
        helper->write(paddedPing(kMiB + 1) + "\n" + ping(1) + "\n");
        EXPECT_EQ(helper->readLine(), kTooLarge);
        EXPECT_EQ(helper->readLine(), pong(1));
        helper->closeInput();
        EXPECT_EQ(helper->wait(), 0);
    }
    {
        // Without a line feed the answer comes as soon as the limit is
        // passed; the rest of that line is dropped when it arrives.
        Helper helper;
        helper->write(std::string(kMiB + 1, ' '));
        EXPECT_EQ(helper->readLine(), kTooLarge);
        // This tail is long in itself but belongs to the line already reported; a second error
        // here would arrive in place of the pong.
        helper->write(std::string(kMiB, 'x') + "\n" + ping(2) + "\n");
        EXPECT_EQ(helper->readLine(), pong(2));
        helper->closeInput();
        EXPECT_EQ(helper->wait(5s), 0);
    }
}

TEST(ZizarerMCPProgram, AnIdJsonRpcDoesNotAllowIsNeverEchoed) {
    Helper helper;
    const std::string invalid =
        R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})";
    // An object, an array and a boolean as id are refused whatever the method, and the error has a
    // null id in place of the one received.
    for (const char* request :
         {R"({"jsonrpc":"2.0","id":{"a":1},"method":"initialize","params":{"clientInfo":{"name":"x"}}})",
          R"({"jsonrpc":"2.0","id":[7],"method":"tools/call","params":{"name":"zizarer_status"}})",
          R"({"jsonrpc":"2.0","id":false,"method":"ping"})"}) {
        helper->write(std::string(request) + "\n");
        EXPECT_EQ(helper->readLine(), invalid) << request;
    }
    helper->write(ping(3) + "\n");
    EXPECT_EQ(helper->readLine(), pong(3));
    helper->closeInput();
    EXPECT_EQ(helper->wait(), 0);
}

TEST(ZizarerMCPProgram, IdsAreEchoedExactlyAsReceived) {
    Helper helper;
    // Ids must survive as text, not as numbers. 9007199254740993 is 2^53 + 1, which a double would
    // turn into 9007199254740992, and 1.0, -0 and 2.50E+3 would lose their spelling. A null id is
    // answered, while a request without an id is not.
    for (const char* id : {"123456789012345678901234567890", "-123456789012345678901234567890", "9007199254740993",
                           "1.0", "-0", "2.50E+3", "\"a\\\"b\"", "\"\"", "null"}) {
        helper->write(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})" "\n");
        EXPECT_EQ(helper->readLine(), std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})") << id;
    }
    // Answered by the helper itself before approval: a tool result.
    helper->write(R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"tools/call",)"
                  R"("params":{"name":"zizarer_status"}})" "\n");
    // rfind with position 0 can match at the start of the line alone, so this is a prefix test
    // that leaves the status text open.
    EXPECT_EQ(helper->readLine()->rfind(R"({"id":123456789012345678901234567890,)", 0), 0u);
    helper->closeInput();
    EXPECT_EQ(helper->wait(), 0);
}

TEST(ZizarerMCPProgram, PairsForwardsAndLearnsOfRevocation) {
    Helper helper;
    AgentDevHost host;
    // Atomic because the observer may set it on a host thread while this thread polls it.
    std::atomic<int> pairing{0};
    host.setPairingObserver([&](int n, const std::string&) { pairing = n; });
    // Listening starts before initialize is sent, so the first pairing attempt can find the
    // socket.
    host.start(helper.socket);

    helper->write(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"pipe test"}}})"
        "\n");
    // The handshake is answered before the owner has approved anything; pairing goes on behind it.
    AgentJSON handshake = AgentJSON::decode(*helper->readLine());
    EXPECT_EQ(handshake["result"]["protocolVersion"], AgentJSON("2025-06-18"));
    // Polls for up to 500 times 10 ms, about five seconds, and the assertion after the loop
    // reports a pairing that never came.
    for (int i = 0; i < 500 && pairing == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(pairing.load(), 0);
    ASSERT_TRUE(host.approve(pairing, AgentRole::Operator));
    // The client has sent nothing since initialize, so this line comes from the helper's own
    // pairing loop.
    EXPECT_EQ(helper->readLine(),
              R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");

    helper->write(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                  "\n");
    AgentJSON list = AgentJSON::decode(*helper->readLine());
    EXPECT_EQ(list["result"]["tools"].array()->size(), 17u);

    helper->write(
        R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"zizarer_echo","arguments":{"a":[1]}}})"
        "\n");
    AgentJSON echo = AgentJSON::decode(*helper->readLine());
    EXPECT_EQ(echo["id"], AgentJSON("c"));
    EXPECT_EQ(*echo["result"]["content"].array()->at(0)["text"].string(), R"({"echo":{"a":[1]}})");
    // A forwarded call keeps its id as written through the socket and back.
    helper->write(
        R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"tools/call","params":{"name":"zizarer_echo"}})"
        "\n");
    EXPECT_EQ(helper->readLine()->rfind(R"({"id":123456789012345678901234567890,)", 0), 0u);

    ASSERT_TRUE(host.revoke(pairing));
    // Reading the notification first makes sure the helper has noticed the revocation before the
    // list is asked for.
    EXPECT_EQ(helper->readLine(),
              R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    helper->write(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"
                  "\n");
    AgentJSON after = AgentJSON::decode(*helper->readLine());
    ASSERT_EQ(after["result"]["tools"].array()->size(), 1u);
    helper->write(
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"zizarer_status"}})"
        "\n");
    // Decoded twice: the outer line is the JSON-RPC reply, and its text item holds the status as
    // JSON of its own.
    AgentJSON status =
        AgentJSON::decode(*AgentJSON::decode(*helper->readLine())["result"]["content"]
                               .array()
                               ->at(0)["text"]
                               .string());
    EXPECT_EQ(status["connection"], AgentJSON("This session was revoked or is no longer approved. "
                                              "Reconnect to request new native approval."));
    helper->closeInput();
    EXPECT_EQ(helper->wait(), 0);
}

TEST(ZizarerMCPProgram, DevHostOwnerCommandsOverPipes) {
    agentbridge::testing::TempFolder temp;
    std::string socket = temp / "zizarer/agent.sock";
    std::vector<std::string> environment = {"ASAN_OPTIONS=detect_leaks=0"};
    Process host({AGENT_DEVHOST_PROGRAM, "--socket", socket}, environment);
    // The helper starts after this line has been read, when the host is already listening on the
    // socket.
    ASSERT_EQ(host.readLine(), "listening " + socket);
    Process helper({ZIZARER_MCP_PROGRAM, "--ephemeral", "--socket", socket}, environment);
    helper.write(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Piped Client"}}})"
        "\n");
    // Takes the handshake reply off the pipe, so the lines read later can be notifications.
    ASSERT_TRUE(helper.readLine());
    EXPECT_EQ(host.readLine(), "pairing 1 Piped Client");
    const std::string changed = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
    struct Step {
        const char* command;
        std::vector<std::string> hostLines;
        bool notifies;
    };
    // The order matters, as the steps share one session: the misspelt role leaves the pairing open
    // for the approval after it, the role change needs that approval, and the final list still
    // shows the admin role next to the revoked mark.
    const Step steps[] = {
        {"list", {"pairing 1 Piped Client"}, false},
        {"approve 1 wizard", {"usage: approve N explorer|guide|operator|admin"}, false},
        {"approve 1 explorer", {"ok"}, true},
        {"list", {"session 1 Piped Client explorer"}, false},
        {"role 1 admin", {"ok"}, true},
        {"deny 5", {"no such item"}, false},
        {"frobnicate", {"unknown command: frobnicate"}, false},
        {"revoke 1", {"ok"}, true},
        {"list", {"session 1 Piped Client admin revoked"}, false},
    };
    for (const Step& step : steps) {
        host.write(std::string(step.command) + "\n");
        for (const std::string& line : step.hostLines) {
            EXPECT_EQ(host.readLine(), line) << step.command;
        }
        // Approval, role change and revocation alter the tool list. Waiting for the notification
        // here keeps the next command from changing the session before the helper has seen this
        // one.
        if (step.notifies) {
            EXPECT_EQ(helper.readLine(), changed) << step.command;
        }
    }
    // The helper is closed and waited for while the host still runs, so its end does not depend on
    // losing the host.
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 0);
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
}
