// SPDX-License-Identifier: MIT
// The bridge and its pairing loop against a host stand-in in this process.
#include <gtest/gtest.h>

#include <condition_variable>

#include <cmath>
#include "AgentDevHost.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "support/ChildRun.h"
#include "support/Fakes.h"
#include "zizarermcp/LineFramer.h"
#include "zizarermcp/MCPBridge.h"
#include "zizarermcp/ZizarerMCP.h"

using namespace zizarermcp;
using agentbridge::AgentBridgeRequest;
using agentbridge::AgentDevHost;
using agentbridge::AgentJSON;
using agentbridge::AgentRole;
using zizarermcp::testing::FakeClock;
using zizarermcp::testing::MemoryStore;
using namespace std::chrono_literals;

namespace {

// Checks the line framer, the argument parser and the bridge without starting the helper program.
// Rig joins a real MCPBridge to an in-process dev host, a fake clock and a memory store;
// initialize starts pairing, which goes on in the background while the test asks questions and
// waits for states. Requests pass through a transport that can fail or give canned replies, and
// emitted lines are recorded under a lock shared with it. Time limits of the bridge are measured
// on the fake clock, while waitFor uses real time.
const std::string kPath = "/run/test/agent.sock";

// A bridge wired to a dev host (or any transport), recording its output.
struct Rig {
    FakeClock clock;
    MemoryStore store;
    AgentDevHost host{[this] { return clock.now(); }};
    // Records the request before deciding its fate, so calls that fail are counted too. A canned
    // reply replaces the host's answer for its own operation and leaves the others to the host,
    // which lets a test disturb forwarded calls while session checks go on as usual.
    std::function<AgentJSON(const AgentBridgeRequest&)> transport =
        [this](const AgentBridgeRequest& request) {
            std::lock_guard guard(lock);
            requests.push_back(request);
            if (hostDown) {
                throw agentbridge::AgentSecurity::failure(
                    "Open Zizarer and enable AI Agents to connect.");
            }
            if (rpcReply && request.operation == "rpc") {
                return *rpcReply;
            }
            if (sessionReply && request.operation == "session") {
                return *sessionReply;
            }
            return host.handle(request);
        };
    std::mutex lock;
    std::condition_variable changed;
    // Both lists grow under lock, since the pairing loop may add to them while the test thread is
    // reading.
    std::vector<std::string> lines;
    std::vector<AgentBridgeRequest> requests;
    // Atomic because tests flip it without taking the lock.
    std::atomic<bool> hostDown = false;
    std::optional<AgentJSON> rpcReply;      // guarded by lock
    std::optional<AgentJSON> sessionReply;  // guarded by lock
    // Declared last so that it is destroyed first, while the clock, store, lock and lists its
    // callbacks use still exist.
    std::unique_ptr<MCPBridge> bridge;

    explicit Rig(bool ephemeral = true) { make(ephemeral); }

    void make(bool ephemeral) {
        // Ends the old bridge before the new one is built; assignment alone would construct the
        // second while the first still used the same clock and store.
        bridge.reset();
        // The transport lambda reads the member at the time of the call, so a test may replace it
        // after the bridge has been built.
        bridge = std::make_unique<MCPBridge>(
            MCPBridge::Options{ephemeral, kPath},
            [this](const AgentBridgeRequest& r) { return transport(r); },
            [this](const std::string& line) {
                std::lock_guard guard(lock);
                lines.push_back(line);
                changed.notify_all();
            },
            clock, &store);
    }

    // The reply is returned and not passed to emit as serve would do, so it does not show up in
    // lines.
    AgentJSON ask(const std::string& text) { return bridge->response(AgentJSON::decode(text)); }
    AgentJSON initialize(const std::string& client) {
        return ask(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":{"name":")" +
            client + R"("}}})");
    }
    std::vector<std::string> toolNames() {
        std::vector<std::string> names;
        AgentJSON reply = ask(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
        for (const AgentJSON& tool : *reply["result"]["tools"].array()) {
            names.push_back(*tool["name"].string());
        }
        return names;
    }
    // Tests rely on the fixed id 7 and the argument x to see that both come back unchanged.
    AgentJSON call(const std::string& name) {
        return ask(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" + name +
                   R"(","arguments":{"x":1}}})");
    }
    // Compares whole lines with their line feed, so a changed key order or extra field would not
    // be counted.
    int notifications() {
        std::lock_guard guard(lock);
        return static_cast<int>(
            std::count(lines.begin(), lines.end(),
                       "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n"));
    }
    // Waits (real time) until `predicate` holds.
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 5000ms) {
        // The limit is real time, because the fake clock can run far ahead while another thread
        // has hardly run.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (predicate()) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        // A last look, so a condition that came true during the final sleep still counts.
        return predicate();
    }
    bool waitForState(const std::string& state, std::chrono::milliseconds limit = 5000ms) {
        return waitFor([&] { return bridge->state() == state; }, limit);
    }
    // A tool result carries its JSON as a string in the first content item, so that text needs
    // decoding of its own.
    AgentJSON toolPayload(const AgentJSON& reply) {
        return AgentJSON::decode(*reply["result"]["content"].array()->at(0)["text"].string());
    }
};

}  // namespace

TEST(LineFramer, LinesSplitsAndLimits) {
    using Line = LineFramer::Line;
    // Keeps three outcomes apart: nullopt when no complete line waits, an empty string for an
    // empty line, and a marker for one over the limit.
    auto text = [](const std::optional<Line>& line) -> std::optional<std::string> {
        if (!line) {
            return std::nullopt;
        }
        return line->oversized ? "<oversized>" : line->text;
    };
    LineFramer framer(10);
    // The second piece has no line feed yet, so "cd" waits and is joined with the "e" of the next
    // append to give "cde".
    framer.append("ab\ncd");
    EXPECT_EQ(text(framer.nextLine()), "ab");
    EXPECT_EQ(text(framer.nextLine()), std::nullopt);
    // Ten digits fill the limit of 10 exactly and pass, so the line feed does not count towards
    // it.
    framer.append("e\n\n0123456789\n");
    EXPECT_EQ(text(framer.nextLine()), "cde");
    EXPECT_EQ(text(framer.nextLine()), "");
    EXPECT_EQ(text(framer.nextLine()), "0123456789");
    // A line one byte too long takes its place in the order, once, and the
    // next line follows.
    framer.append("0123456789A\nnext\n");
    EXPECT_EQ(text(framer.nextLine()), "<oversized>");
    EXPECT_EQ(text(framer.nextLine()), "next");
    EXPECT_EQ(text(framer.nextLine()), std::nullopt);

    // Waiting text past the limit is reported at once; the rest of its line
    // is dropped as it arrives, whatever the pieces.
    LineFramer waiting(10);
    // Ten waiting bytes are still within the limit; the eleventh, appended below, passes it before
    // a line feed has been seen.
    waiting.append("0123456789");
    EXPECT_EQ(text(waiting.nextLine()), std::nullopt);
    waiting.append("A");
    EXPECT_EQ(text(waiting.nextLine()), "<oversized>");
    // The waiting text is released as soon as the line is reported, so a line without end cannot
    // make the buffer grow.
    EXPECT_EQ(waiting.pending(), 0u);
    waiting.append(std::string(100, 'x'));
    EXPECT_EQ(text(waiting.nextLine()), std::nullopt);
    EXPECT_EQ(waiting.pending(), 0u);
    // The line feed after "yy" ends the dropped line, so "ok" is the first text to count again and
    // "part" begins a new line.
    waiting.append("yy\nok\npart");
    EXPECT_EQ(text(waiting.nextLine()), "ok");
    EXPECT_EQ(text(waiting.nextLine()), std::nullopt);
    waiting.append("ial\n");
    EXPECT_EQ(text(waiting.nextLine()), "partial");
}

TEST(ZizarerMCPCommandLine, ArgumentsAreReadLeftToRight) {
    using Action = Options::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        bool ephemeral;
        std::string path;
    };
    // Values read before the deciding argument are kept, as in the last row, where the action is
    // unknown but the path /x stays. A repeated --socket keeps the later path, and a bad one quits
    // with the path still empty.
    const Case cases[] = {
        {{}, Action::Serve, false, ""},
        {{"--ephemeral", "--socket", "/a/b.sock"}, Action::Serve, true, "/a/b.sock"},
        {{"--socket", "/a", "--socket", "/b"}, Action::Serve, false, "/b"},
        {{"--socket", "rel/x.sock"}, Action::Quit, false, ""},
        {{"--socket"}, Action::Quit, false, ""},
        {{"--forget", "--help"}, Action::Forget, false, ""},
        {{"--help", "--forget"}, Action::Help, false, ""},
        {{"--version", "--forget"}, Action::Version, false, ""},
        {{"--ephemeral", "--forget"}, Action::Forget, true, ""},
        {{"-h"}, Action::Unknown, false, ""},
        {{"--socket", "/x", "serve"}, Action::Unknown, false, "/x"},
    };
    for (const Case& c : cases) {
        Options options = parseArguments(c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.ephemeral, c.ephemeral);
        EXPECT_EQ(options.path, c.path);
    }
}

TEST(MCPBridge, BeforeApprovalOnlyTheStatusToolWorks) {
    // No initialize is sent here, so pairing does not start and the status shows the bridge's
    // initial text.
    Rig rig;
    AgentJSON status = rig.toolPayload(rig.call("zizarer_status"));
    EXPECT_EQ(status["connection"], AgentJSON("Open Zizarer and enable AI Agents."));
    EXPECT_EQ(status["approved"], AgentJSON(false));
    EXPECT_EQ(
        status["nextStep"],
        AgentJSON("Open Zizarer → AI Agents to enable access and review the client request."));
    // A made-up name must get the same approval error as the other one.
    for (const char* name : {"zizarer_scan_summary", "no_such_tool"}) {
        AgentJSON reply = rig.call(name);
        EXPECT_EQ(reply["result"]["isError"], AgentJSON(true));
        EXPECT_EQ(rig.toolPayload(reply)["error"], AgentJSON(kApprovalRequiredError));
    }
    EXPECT_EQ(rig.toolNames(), std::vector<std::string>{"zizarer_status"});
    EXPECT_TRUE(rig.requests.empty());  // nothing reaches the host before initialize
    // An array decodes as JSON but is not a request object, hence the invalid request code and not
    // the parse error.
    EXPECT_EQ(rig.ask(R"([1])")["error"]["code"], AgentJSON(-32600));
}

TEST(MCPBridge, ClientNameFromTheFirstInitializeOnly) {
    Rig rig;
    rig.host.setEnabled(false);
    // With no clientInfo the fallback name is taken, and it then counts as the first name, so
    // "Other" below does not replace it.
    AgentJSON handshake = rig.ask(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{}})");
    EXPECT_EQ(handshake, agentbridge::AgentMCP::handshake(AgentJSON(3)));
    EXPECT_EQ(rig.bridge->client(), "MCP client");
    rig.initialize("Other");
    EXPECT_EQ(rig.bridge->client(), "MCP client");

    Rig longName;
    // The bridge's own client name is cut to 100 characters, while the pair request still carries
    // the 150 it was given.
    std::string name(150, 'n');
    longName.initialize(name);
    EXPECT_EQ(longName.bridge->client(), std::string(100, 'n'));
    // The pair request is sent by the pairing loop and may come after initialize has returned.
    ASSERT_TRUE(longName.waitFor([&] {
        std::lock_guard guard(longName.lock);
        return !longName.requests.empty();
    }));
    // Held to the end because the loop can go on adding requests while the first is inspected.
    std::lock_guard guard(longName.lock);
    EXPECT_EQ(longName.requests.front().operation, "pair");
    EXPECT_EQ(longName.requests.front().payload["client"], AgentJSON(name));
    EXPECT_EQ(longName.requests.front().payload["permissions"].text(),
              R"(["navigate","read","request_permanent","request_trash","scan"])");
}

TEST(MCPBridge, WithoutAThreadToPairTheStatusSaysSoAndTheNextInitializeTriesAgain) {
    // The outcome is packed into one string for withThreadLimit to hand back; without a value the
    // limit could not be set and the test is skipped.
    auto answer = diskcore::test::withThreadLimit(
        0,
        [] {
            Rig rig;
            rig.initialize("Client");
            std::string first = *rig.toolPayload(rig.call("zizarer_status"))["connection"].string();
            rig.initialize("Client");
            std::string second = *rig.toolPayload(rig.call("zizarer_status"))["connection"].string();
            return first + " | " + second + " | " + std::to_string(rig.requests.size()) + " requests";
        },
        30);
    if (!answer) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    const std::string refused = status::kNoPairingThread;
    // Zero requests shows that neither initialize reached the host, and the repeated status that
    // the second attempt was refused in the same way.
    EXPECT_EQ(*answer, refused + " | " + refused + " | 0 requests");
}

TEST(MCPBridge, PairingApprovalForwardingRoleChangeAndRevocation) {
    Rig rig(false);
    int number = 0;
    // The observer supplies the pairing number that approve, setRole and revoke need below.
    rig.host.setPairingObserver([&](int n, const std::string&) { number = n; });
    rig.initialize("Some Agent");
    ASSERT_TRUE(rig.waitForState("Approve this client in Zizarer → AI Agents."));
    ASSERT_TRUE(rig.host.approve(number, AgentRole::Explorer));
    ASSERT_TRUE(rig.waitForState("Connected"));
    EXPECT_EQ(rig.bridge->currentPermissions(), agentbridge::PermissionSet{"read"});
    EXPECT_TRUE(rig.waitFor([&] { return rig.notifications() == 1; }));
    EXPECT_EQ(rig.store.snapshot().size(), 1u);  // the approved token is saved
    // The account is a hash of client name and socket path, so the same client on another socket
    // gets an entry of its own.
    EXPECT_EQ(rig.store.snapshot().begin()->first,
              agentbridge::AgentSecurity::hash("Some Agent|" + kPath));
    EXPECT_EQ(rig.toolNames().size(), 11u);

    AgentJSON echo = rig.call("zizarer_echo");
    EXPECT_EQ(rig.toolPayload(echo)["echo"].text(), R"({"x":1})");
    EXPECT_EQ(echo["id"], AgentJSON(7));

    rig.host.setRole(number, AgentRole::Guide);
    // No client request triggers this: the loop's session check finds a larger permission set and
    // announces it.
    EXPECT_TRUE(rig.waitFor([&] { return rig.notifications() == 2; }));
    EXPECT_EQ(rig.toolNames().size(), 16u);
    // Moves the fake clock past several session checks; the real pause after it gives the pairing
    // thread time to make them.
    rig.clock.sleepFor(5s);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.notifications(), 2);  // the same set again: no notification

    // The application refuses the token before the pairing loop has seen
    // the revocation (the loop checks every fake second, so revoking first
    // would race with the call).
    {
        std::lock_guard guard(rig.lock);
        rig.rpcReply = AgentJSON::Object{
            {"state", "unauthorized"},
            {"error", "Native approval is required or this session was revoked."}};
    }
    AgentJSON refused = rig.call("zizarer_echo");
    EXPECT_EQ(rig.toolPayload(refused)["error"], AgentJSON(kRevokedError));
    rig.host.revoke(number);
    ASSERT_TRUE(rig.waitForState(status::kRevoked));
    EXPECT_TRUE(rig.bridge->stopped());
    // Losing the permissions also changes the tool list, which shrinks from 16 to the status tool,
    // so it is announced like a gain.
    EXPECT_TRUE(rig.waitFor([&] { return rig.notifications() == 3; }));
    EXPECT_EQ(rig.toolNames(), std::vector<std::string>{"zizarer_status"});
    EXPECT_TRUE(rig.store.snapshot().empty());  // the revoked token is forgotten
}

TEST(MCPBridge, ForwardedCallFailuresBecomeToolErrors) {
    Rig rig;
    rig.host.setAutoApprove(AgentRole::Admin);
    rig.initialize("x");
    ASSERT_TRUE(rig.waitForState("Connected"));
    // The transport now throws, which must reach the client as a tool error and leave the granted
    // permissions alone.
    rig.hostDown = true;
    EXPECT_EQ(rig.toolPayload(rig.call("zizarer_echo"))["error"], AgentJSON(kDisconnectedError));
    EXPECT_EQ(rig.bridge->currentPermissions().size(), 5u);  // unchanged
    rig.hostDown = false;
    // A reply that is no JSON-RPC answer must still answer the call (the
    // application answers so while its access is off).
    {
        std::lock_guard guard(rig.lock);
        rig.rpcReply = AgentJSON(AgentJSON::Object{{"error", "Agent access is off."}});
    }
    AgentJSON off = rig.call("zizarer_echo");
    EXPECT_EQ(off["id"], AgentJSON(7));
    EXPECT_EQ(off["result"]["isError"], AgentJSON(true));
    EXPECT_EQ(rig.toolPayload(off)["error"], AgentJSON("Agent access is off."));
    {
        std::lock_guard guard(rig.lock);
        // This reply has neither an error text to pass on nor a JSON-RPC answer, so the general
        // disconnected error is used.
        rig.rpcReply = AgentJSON(AgentJSON::Object{{"state", 1}});
    }
    EXPECT_EQ(rig.toolPayload(rig.call("zizarer_echo"))["error"], AgentJSON(kDisconnectedError));
}

TEST(MCPBridge, OutputOverOneMebibyteBecomesAnErrorForItsId) {
    Rig rig;
    // The text alone is as long as the limit, so its quotes and the envelope push the message
    // over.
    std::string big(1048576, 'x');
    rig.bridge->emit(agentbridge::AgentMCP::result(AgentJSON(5), AgentJSON(big)));
    // A message without an id has nobody to send the error to, so it is dropped when too long.
    rig.bridge->emit(
        AgentJSON(AgentJSON::Object{{"jsonrpc", "2.0"}, {"method", "n"}, {"params", big}}));
    // NaN has no JSON form and writes nothing.
    rig.bridge->emit(AgentJSON(std::nan("")));
    // A null value writes nothing either, which lets serve pass on what response returns without a
    // check.
    rig.bridge->emit(AgentJSON());
    std::string fits(1048576 - 2, 'y');
    rig.bridge->emit(AgentJSON(fits));
    ASSERT_EQ(rig.lines.size(), 2u);
    EXPECT_EQ(
        rig.lines[0],
        R"({"error":{"code":-32603,"message":"Agent response exceeds the 1 MiB limit. Use pagination."},"id":5,"jsonrpc":"2.0"})"
        "\n");
    EXPECT_EQ(rig.lines[1].size(), 1048577u);
}

TEST(MCPBridge, ApprovalTimesOutAfterTenMinutesOnAFakeClock) {
    Rig rig;
    rig.initialize("patient");
    // Ten fake minutes are 2,400 polls, each with a real millisecond's sleep
    // and a round to the host: seconds of real time on a busy machine.
    ASSERT_TRUE(rig.waitForState(status::kTimedOut, 60s));
    EXPECT_GE(rig.clock.elapsed() - std::chrono::milliseconds(1'000'000'000'000), 600s);
    EXPECT_TRUE(rig.bridge->stopped());
    // The permission set was empty before and after the wait, so there is no change to announce.
    EXPECT_EQ(rig.notifications(), 0);

    // Without a saved token the ten minutes also run while the host cannot be reached: the state
    // is first unavailable, then timed out.
    Rig unreachable;
    unreachable.hostDown = true;
    unreachable.initialize("nobody home");
    ASSERT_TRUE(
        unreachable.waitFor([&] { return unreachable.bridge->state() == status::kUnavailable; }));
    ASSERT_TRUE(unreachable.waitForState(status::kTimedOut));
}

TEST(MCPBridge, FirstToolListOfClaudeDesktopWaitsForPermissions) {
    // Held, then answered once permissions arrive.
    Rig held;
    int number = 0;
    held.host.setPairingObserver([&](int n, const std::string&) { number = n; });
    held.initialize("Claude Desktop");
    // The number must be known before the list is asked for, as the hook below approves by it.
    ASSERT_TRUE(held.waitFor([&] { return number != 0; }));
    // The owner approves while the list waits; the pairing loop then
    // delivers the permissions.
    held.clock.atNextSleepOfThisThread([&] { held.host.approve(number, AgentRole::Explorer); });
    EXPECT_EQ(held.toolNames().size(), 11u);

    // Nobody answers: the hold ends after 45 seconds with the status tool only.
    Rig alone;
    alone.hostDown = true;
    alone.initialize("claude-ai");
    // Measured on the fake clock, so the 45 seconds pass without a real wait of that length.
    auto before = alone.clock.now();
    EXPECT_EQ(alone.toolNames(), std::vector<std::string>{"zizarer_status"});
    EXPECT_GE(alone.clock.now() - before, 45s);
    auto second = alone.clock.now();
    alone.toolNames();  // only the first list is ever held
    EXPECT_LT(alone.clock.now() - second, 45s);

    // Claude Code, and a denied client, are answered at once.
    Rig code;
    code.hostDown = true;
    // This name is not held although it shares a word with the held ones, so matching on that word
    // alone would break it.
    code.initialize("Claude Code");
    auto start = code.clock.now();
    code.toolNames();
    EXPECT_LT(code.clock.now() - start, 45s);

    Rig denied;
    int deniedNumber = 0;
    denied.host.setPairingObserver([&](int n, const std::string&) { deniedNumber = n; });
    // The upper-case name is held as well; without a hold there would be no sleep in which the
    // deny hook could run.
    denied.initialize("CLAUDE");
    ASSERT_TRUE(denied.waitFor([&] { return deniedNumber != 0; }));
    denied.clock.atNextSleepOfThisThread([&] { denied.host.deny(deniedNumber); });
    auto asked = denied.clock.now();
    EXPECT_EQ(denied.toolNames(), std::vector<std::string>{"zizarer_status"});
    // A denial settles the matter, so the hold ends early instead of running its full time.
    EXPECT_LT(denied.clock.now() - asked, 45s);
    EXPECT_EQ(denied.bridge->state(), status::kDenied);
    EXPECT_EQ(denied.notifications(), 0);
    EXPECT_TRUE(denied.store.snapshot().empty());
}

TEST(MCPBridge, SavedTokensResumeOrAreForgottenWhenRefused) {
    // A token the host no longer knows: refused, deleted, one notification.
    Rig stale(false);
    // Must be built just as the bridge builds it, or the planted token would not be found and a
    // new pairing would start.
    std::string account = agentbridge::AgentSecurity::hash("agent|" + kPath);
    stale.store.items[account] = agentbridge::AgentSecurity::randomToken();
    stale.initialize("agent");
    ASSERT_TRUE(stale.waitForState(status::kRevoked));
    EXPECT_TRUE(stale.store.snapshot().empty());
    // The refusal is announced although this bridge never held permissions, unlike a denial or a
    // timeout.
    EXPECT_TRUE(
        stale.waitFor([&] { return stale.bridge->stopped() && stale.notifications() == 1; }));

    // A saved token waits for an unreachable host beyond ten minutes, then connects.
    Rig resume(false);
    resume.host.setAutoApprove(AgentRole::Guide);
    resume.initialize("agent");
    ASSERT_TRUE(resume.waitForState("Connected"));
    auto saved = resume.store.snapshot();
    ASSERT_EQ(saved.size(), 1u);
    // Set before the new bridge exists, so its first attempt with the saved token already fails.
    resume.hostDown = true;
    resume.make(false);  // a new helper process with the same store and host
    resume.store.items = saved;
    resume.initialize("agent");
    ASSERT_TRUE(resume.waitForState(status::kUnavailable));
    // 700 seconds is past the 600 that end a pairing without a token, so still being unavailable
    // shows that this limit does not apply.
    resume.clock.sleepFor(700s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(resume.bridge->state(), status::kUnavailable);
    resume.hostDown = false;
    ASSERT_TRUE(resume.waitForState("Connected"));
    EXPECT_EQ(resume.bridge->currentPermissions().size(), 3u);

    // A keyring that cannot be read ends the loop; --ephemeral never asks it.
    Rig locked(false);
    locked.store.failReads = true;
    locked.initialize("agent");
    ASSERT_TRUE(locked.waitForState(status::kStorageUnavailable));
    EXPECT_TRUE(locked.bridge->stopped());
    Rig ephemeral(true);
    ephemeral.store.failReads = true;
    ephemeral.host.setAutoApprove(AgentRole::Explorer);
    ephemeral.initialize("agent");
    ASSERT_TRUE(ephemeral.waitForState("Connected"));
    // Zero reads, and not just a connection, shows that the store was left alone even though it
    // was supplied.
    EXPECT_EQ(ephemeral.store.reads, 0);
    EXPECT_TRUE(ephemeral.store.snapshot().empty());

    // A failed save keeps the candidate pending and says the host is unavailable.
    Rig unsaved(false);
    unsaved.store.failWrites = true;
    unsaved.host.setAutoApprove(AgentRole::Explorer);
    unsaved.initialize("agent");
    ASSERT_TRUE(unsaved.waitForState(status::kUnavailable));
    // The loop keeps trying, so clearing the fault is enough to connect without another
    // initialize.
    unsaved.store.failWrites = false;
    ASSERT_TRUE(unsaved.waitForState("Connected"));
}

TEST(MCPBridge, OnlyAnUnknownOrRevokedSessionForgetsTheSavedToken) {
    using Object = AgentJSON::Object;
    struct Case {
        const char* name;
        AgentJSON reply;
        bool revoked;
    };
    // The first row alone has the state "unauthorized". The others carry an error text, a
    // different state or nothing, and none of these may cost the user the saved approval.
    const Case cases[] = {
        {"unknown or revoked",
         Object{{"state", "unauthorized"},
                {"error", "Native approval is required or this session was revoked."}},
         true},
        {"the application quitting", Object{{"error", "Zizarer closed."}}, false},
        {"access switched off", Object{{"error", "Agent access is off."}}, false},
        {"an operation it does not know", Object{{"error", "Unknown bridge operation."}}, false},
        {"a state it does not know", Object{{"state", "busy"}}, false},
        {"an empty reply", Object{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(false);
        rig.host.setAutoApprove(AgentRole::Guide);
        rig.initialize("agent");
        ASSERT_TRUE(rig.waitForState("Connected"));
        // Waits for the notification of the first connection, so the counts of 2 and 1 checked
        // below start from a known point.
        ASSERT_TRUE(rig.waitFor([&] { return rig.notifications() == 1; }));
        const auto saved = rig.store.snapshot();
        ASSERT_EQ(saved.size(), 1u);
        {
            std::lock_guard guard(rig.lock);
            rig.sessionReply = c.reply;
        }
        if (c.revoked) {
            ASSERT_TRUE(rig.waitForState(status::kRevoked));
            EXPECT_TRUE(rig.bridge->stopped());
            EXPECT_TRUE(rig.store.snapshot().empty());
            EXPECT_TRUE(rig.waitFor([&] { return rig.notifications() == 2; }));
            continue;
        }
        // A passing answer: reported as unavailable, the token and the
        // permissions kept, checked again every second until it clears.
        ASSERT_TRUE(rig.waitForState(status::kUnavailable));
        rig.clock.sleepFor(30s);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(rig.bridge->state(), status::kUnavailable);
        EXPECT_FALSE(rig.bridge->stopped());
        EXPECT_EQ(rig.store.snapshot(), saved);
        EXPECT_EQ(rig.bridge->currentPermissions().size(), 3u);
        {
            std::lock_guard guard(rig.lock);
            // Session requests go to the host again, which still knows the token, so no new
            // approval is needed.
            rig.sessionReply.reset();
        }
        ASSERT_TRUE(rig.waitForState("Connected"));
        EXPECT_EQ(rig.notifications(), 1);  // the same set: nothing to announce
        EXPECT_EQ(rig.store.snapshot(), saved);
    }
}

TEST(MCPBridge, ApprovalWithAnEmptySetConnectsWithoutNotification) {
    Rig rig;
    // Approves the pairing at once and answers other operations with an empty permission list.
    rig.transport = [&](const AgentBridgeRequest& request) -> AgentJSON {
        if (request.operation == "pair") {
            return AgentJSON::Object{{"state", "approved"}};
        }
        return AgentJSON::Object{{"state", "approved"}, {"permissions", AgentJSON::Array{}}};
    };
    rig.initialize("x");
    ASSERT_TRUE(rig.waitForState("Connected"));
    rig.clock.sleepFor(3s);
    std::this_thread::sleep_for(20ms);
    // An empty set equals the one the bridge began with, so connecting changes no tools.
    EXPECT_EQ(rig.notifications(), 0);
}
