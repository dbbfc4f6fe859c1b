// SPDX-License-Identifier: MIT
// The agent access model: pairing and session replies, the owner's
// decisions, the policy file, the tool executor's gate and tools, protected
// places, review outcomes and the road of an agent's removal request into
// the reviewed cleanup.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ModelTestSupport.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "OnDiskTestSupport.h"
#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/volumes/DriveCapacity.h"
#include "model/agents/AgentProtectedPaths.h"
#include "model/agents/AgentToolResults.h"
#include "model/findFiles/FilenameSearchModel.h"
#include "model/findFiles/SeekfoldEngine.h"

namespace zizarer::test {
namespace {

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
using agentbridge::AgentRole;
namespace AgentSecurity = agentbridge::AgentSecurity;
using Object = AgentJSON::Object;

// Replies are compared as whole JSON values in this test, so these three constants pin the exact
// wording and member set. A changed sentence or an added member fails the tests that use them.
const AgentJSON kPending = Object{{"state", "pending"}, {"message", "Approve this client in Zizarer → AI Agents."}};
// A missing, overlong, unknown or revoked token gets this one reply, so a client cannot tell from
// it which of these applies.
const AgentJSON kUnauthorized =
    Object{{"state", "unauthorized"}, {"error", "Native approval is required or this session was revoked."}};
// One reply covers a bad name, digest or permission list. The table in PairAndSessionReplies
// changes one member at a time from an otherwise acceptable payload to show that each check stands
// on its own.
const AgentJSON kInvalidPairing = Object{{"error", "Invalid pairing request."}};

// Hashes the token before it goes into the payload: a pairing request carries the digest, while
// later "session" and "rpc" requests carry the raw token. A test must therefore use the same token
// string in both places to reach the same session.
AgentJSON pairPayload(const std::string& client, const std::string& token, AgentJSON::Array permissions) {
    return Object{{"client", client}, {"tokenHash", AgentSecurity::hash(token)}, {"permissions", permissions}};
}

// Returns the exception's text, or an empty string when the work ends normally. Comparing the
// result with a sentence thus fails both when the call succeeds and when it fails for another
// reason. An exception not derived from std::exception passes through to the test.
std::string errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Fixture that puts an AgentAccessModel over the model of ModelTest. Tests reach it through
// agents(), go through real pairing with approved(), and run tools with call(). Resetting m_agents
// and calling agents() again plays a restart over the same saved policy.
class AgentAccess : public ModelTest {
protected:
    // Builds the model on first use and again after m_agents has been reset, so any call here may
    // load the policy file. A test that must change that file does so between the reset and the
    // next agents() call.
    AgentAccessModel& agents() {
        if (!m_agents) {
            m_agents = std::make_unique<AgentAccessModel>(&model(), directory(), 0);
            // The lambda reads the fixture's member at each call, so adding to `clock` moves the
            // model's time without setting anything again. Until a test does so, time stands still
            // for everything the model stamps.
            m_agents->setClock([this] { return clock; });
            // The clock and the search service are set on this path alone. A test that assigns
            // m_agents itself, as ABusyPortLeavesThePrivateSocketOn does, runs without both.
            m_agents->setFileSearchService(std::make_unique<SeekfoldEngine>(QUARRYD_PATH));
        }
        return *m_agents;
    }
    // Names the folder without creating it. It stays the same for the whole test, which lets a
    // second model find what the first one saved.
    std::string directory() const { return temp.path() + "/agents"; }

    // Must come before pairing, because a model that is switched off answers requests with "Agent
    // access is off." The ASSERT ends this helper but not the calling test, so a failure here is
    // usually followed by more failures there.
    void switchOn() {
        agents().setEnabled(true);
        ASSERT_TRUE(agents().enabled()) << agents().error().value_or("");
    }

    // Pairs `token` and approves it with `role`; returns the session id.
    std::string approved(const std::string& token, AgentRole role,
                         AgentJSON::Array permissions = {"read", "scan", "navigate", "request_trash",
                                                         "request_permanent"}) {
        // Goes through the request a client would send instead of planting a session, so the role
        // and the asked permissions are combined by the model itself. EXPECT is used because an
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(agents().handle(AgentBridgeRequest("pair", std::nullopt, pairPayload("Client " + token, token, permissions))),
                  kPending);
        // New requests join the end of the list, so back() is the one just made even if others are
        // waiting. The blank name makes the session take the client's name, here "Client " and the
        // token.
        agents().approve(agents().pairings().back().id, role, "");
        // Relies on the approval having added its session at the end. The tests need this id for
        // call() and revoke(), while requests through handle() identify the session by its token.
        return agents().sessions().back().id;
    }

    // Returns the tool's answer, or throws with the refusal's sentence, which is why failures are
    // read through errorOf(). It also waits for tools that work on another thread, such as
    // zizarer_status; handle() with a callback is the form that does not wait.
    AgentJSON call(const std::string& sessionID, const std::string& tool, AgentJSON arguments = Object{}) {
        return agents().call(tool, arguments, sessionID);
    }

    // Declared before m_agents on purpose of lifetime: members are destroyed in reverse order, so
    // the model, whose clock function reads this value, goes first. Swapping the two lines would
    // leave that function with a dead member during the model's destruction.
    std::chrono::system_clock::time_point clock = std::chrono::system_clock::now();
    std::unique_ptr<AgentAccessModel> m_agents;
};

// The cases run in order against one model, and some depend on earlier ones: "the same digest
// again" needs the pairing left by "no permissions at all", and "an approved digest" needs the
// admin session made before the table.
TEST_F(AgentAccess, PairAndSessionReplies) {
    switchOn();
    // Both clients ask for five permissions. The role decides what remains: the guide's session
    // reply further down lists three, "navigate", "read" and "scan", without the two removal
    // permissions and in alphabetical order.
    const std::string admin = approved("admin-token", AgentRole::Admin);
    const std::string guide = approved("guide-token", AgentRole::Guide);
    (void)admin;
    (void)guide;
    struct Case {
        const char* name;
        AgentBridgeRequest request;
        AgentJSON reply;
    };
    // Six permissions are refused although they are repeats of three allowed names, so the list's
    // length counts and not its distinct values; five are accepted by approved(). An empty list is
    // valid, whereas a missing list is not.
    const Case cases[] = {
        {"a name of 101 bytes", {"pair", std::nullopt, pairPayload(std::string(101, 'n'), "t1", {})}, kInvalidPairing},
        {"an empty name", {"pair", std::nullopt, pairPayload("", "t1", {})}, kInvalidPairing},
        {"an upper-case digest",
         {"pair", std::nullopt, Object{{"client", "c"}, {"tokenHash", std::string(64, 'A')}, {"permissions", AgentJSON::Array{}}}},
         kInvalidPairing},
        {"six permissions", {"pair", std::nullopt, pairPayload("c", "t1", {"read", "read", "scan", "scan", "navigate", "read"})},
         kInvalidPairing},
        {"a permission outside the admin role", {"pair", std::nullopt, pairPayload("c", "t1", {"write"})}, kInvalidPairing},
        {"a number among the permissions", {"pair", std::nullopt, pairPayload("c", "t1", {1})}, kInvalidPairing},
        {"permissions missing", {"pair", std::nullopt, Object{{"client", "c"}, {"tokenHash", std::string(64, 'a')}}},
         kInvalidPairing},
        {"no permissions at all", {"pair", std::nullopt, pairPayload("c", "t1", {})}, kPending},
        {"the same digest again", {"pair", std::nullopt, pairPayload("c", "t1", {"read"})}, kPending},
        {"an approved digest", {"pair", std::nullopt, pairPayload("c", "admin-token", {})}, Object{{"state", "approved"}}},
        {"the operation in capitals", {"PAIR", std::nullopt, pairPayload("c", "t2", {})},
         Object{{"error", "Unknown bridge operation."}}},
        {"session of a guide that asked for all five", {"session", "guide-token", nullptr},
         Object{{"state", "approved"}, {"permissions", AgentJSON::Array{"navigate", "read", "scan"}}}},
        {"session without a token", {"session", std::nullopt, nullptr}, kUnauthorized},
        {"session with a token of 101 bytes", {"session", std::string(101, 't'), nullptr}, kUnauthorized},
        {"session with an unknown token", {"session", "nobody", nullptr}, kUnauthorized},
        {"rpc carrying a notification",
         {"rpc", "admin-token", Object{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}},
         AgentJSON()},
        // An id JSON-RPC does not allow: the call does not run, the id is
        // not echoed.
        {"rpc with an object as its id",
         {"rpc", "admin-token",
          Object{{"jsonrpc", "2.0"}, {"id", Object{{"a", 1}}}, {"method", "tools/call"},
                 {"params", Object{{"name", "zizarer_status"}}}}},
         agentbridge::AgentMCP::error(AgentJSON(), -32600, "Invalid JSON-RPC request.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text after << is evaluated only when the comparison fails, so the request is
        // normally handled once per case. On a failure it is sent a second time just to print the
        // reply.
        EXPECT_EQ(agents().handle(c.request), c.reply) << agents().handle(c.request).encoded();
    }
    // The admin and guide pairings left the list when they were approved, and the refused requests
    // never entered it. What remains is digest "t1", asked for twice and kept once.
    EXPECT_EQ(agents().pairings().size(), 1u) << "one waiting pairing for the repeated digest";
}

TEST_F(AgentAccess, PairingLimitsExpiryDenialAndRevocation) {
    switchOn();
    // Twenty different tokens are needed because a repeated digest would reuse its waiting pairing
    // and never fill the list. The twenty-first token is then turned away with a reply of its own,
    // not with the invalid pairing one.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(agents().handle({"pair", std::nullopt, pairPayload("c", "token-" + std::to_string(i), {})}), kPending);
    }
    EXPECT_EQ(agents().handle({"pair", std::nullopt, pairPayload("c", "one-more", {})}),
              (Object{{"error", "Too many pending approvals; review them in Zizarer."}}));
    // The id is copied before time moves, since the expired pairing may be gone from the list by
    // the time it is used.
    const std::string oldest = agents().pairings().front().id;
    // All twenty pairings carry the same time, as the fixture's clock has not moved, so this one
    // step expires them together. The approval that follows must check the age itself: no new
    // request has come in yet to clear the list.
    clock += std::chrono::seconds(601);
    agents().approve(oldest, AgentRole::Admin, "");
    EXPECT_TRUE(agents().sessions().empty()) << "a pairing 601 s old is not approved";
    // The same token was refused a moment ago because the list was full. It is accepted now, which
    // shows that expired entries are dropped before the limit is applied.
    EXPECT_EQ(agents().handle({"pair", std::nullopt, pairPayload("c", "one-more", {})}), kPending);
    EXPECT_EQ(agents().pairings().size(), 1u) << "the expired pairings went with the next request";

    agents().deny(agents().pairings().front().id);
    // A denial is remembered by the token's digest: asking again gets "denied" and opens no new
    // pairing. This differs from a revoked session, whose token may pair again, as the lines below
    // show.
    EXPECT_EQ(agents().handle({"pair", std::nullopt, pairPayload("c", "one-more", {})}), (Object{{"state", "denied"}}));

    const std::string id = approved("approved-token", AgentRole::Operator);
    EXPECT_EQ(agents().sessions().back().name, "Client approved-token") << "a blank name takes the client's";
    // The audit list is newest first, so front() is the entry of the action just taken.
    EXPECT_EQ(agents().audit().front().action, "Approved Cleanup Operator");
    agents().revoke(id);
    EXPECT_EQ(agents().handle({"session", "approved-token", nullptr}), kUnauthorized);
    EXPECT_EQ(agents().audit().front().action, "Access revoked");
    EXPECT_EQ(agents().handle({"pair", std::nullopt, pairPayload("c", "approved-token", {})}), kPending)
        << "a revoked session's client may pair again";

    // Switching off drops the waiting pairings, and the reply is then about access being off
    // whatever the token. The token used here is waiting for approval again after its revocation,
    // so it would otherwise get the unauthorized reply.
    agents().setEnabled(false);
    EXPECT_TRUE(agents().pairings().empty());
    EXPECT_EQ(agents().handle({"session", "approved-token", nullptr}), (Object{{"error", "Agent access is off."}}));
}

// Denials are kept in a bounded memory. The loop runs for 0 to 100, which is 101 denials, so the
// last one pushes out the first and "denied-0" may ask again.
TEST_F(AgentAccess, DenialsAreForgottenPastOneHundred) {
    switchOn();
    for (int i = 0; i <= 100; ++i) {
        agents().handle({"pair", std::nullopt, pairPayload("c", "denied-" + std::to_string(i), {})});
        // Denying at once keeps the waiting list from reaching its limit of twenty, which would
        // otherwise stop the loop long before the hundredth denial.
        agents().deny(agents().pairings().back().id);
        // Checked while the denial is fresh. Without it, the pending reply at the end could also
        // mean that denials were never remembered at all.
        if (i == 0) {
            EXPECT_EQ(agents().handle({"pair", std::nullopt, pairPayload("c", "denied-0", {})}),
                      (Object{{"state", "denied"}}));
        }
    }
    EXPECT_EQ(agents().handle({"pair", std::nullopt, pairPayload("c", "denied-0", {})}), kPending);
}

// First half: a session survives while the on switch does not. Second half: a policy file over its
// limits is rejected whole, and the model then refuses to be switched on.
TEST_F(AgentAccess, PolicySurvivesARestartAndABadOneKeepsAccessOff) {
    switchOn();
    const std::string id = approved("kept", AgentRole::Guide);
    agents().setEnabled(false);
    m_agents.reset();
    // This agents() call builds the second model and reads the file. ASSERT guards the element
    // access on the next line.
    ASSERT_EQ(agents().sessions().size(), 1u);
    EXPECT_EQ(agents().sessions()[0].id, id);
    EXPECT_FALSE(agents().enabled()) << "access starts off after every launch";
    // The policy file must be readable and writable by its owner and closed to everyone else; the
    // mask 0777 leaves out the file type bits that st_mode also holds.
    struct stat info {};
    ASSERT_EQ(::stat(agents().policyPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // 101 sessions in the file: access stays off.
    AgentPolicy big;
    // The entries are copies of one valid session, so nothing but their number can be at fault.
    // The expected sentence ends with the limits message for that reason.
    for (int i = 0; i < 101; ++i) {
        big.sessions.push_back(agents().sessions()[0]);
    }
    // The old model goes before the file is replaced, so no save of its own can overwrite it. The
    // next agents() call, in the line that reads the error, loads the oversized file.
    m_agents.reset();
    AgentSecurity::save(big.json(), directory() + "/agent-policy.json");
    EXPECT_EQ(agents().error(), "Saved agent access could not be read. Access remains off. Agent policy exceeds its limits.");
    // Asking for access after a failed load changes nothing, and the session list is empty, not
    // cut down to the first hundred entries.
    agents().setEnabled(true);
    EXPECT_FALSE(agents().enabled());
    EXPECT_TRUE(agents().sessions().empty());
}

TEST_F(AgentAccess, AFailedSaveSwitchesAccessOffForGood) {
    switchOn();
    std::filesystem::create_directories(directory());
    // Group access on the folder makes the policy's save fail, as the AgentPolicyWriter test also
    // shows. The mode is changed after access is on, so that the approval below triggers the
    // failing save.
    ASSERT_EQ(::chmod(directory().c_str(), 0750), 0);
    approved("client", AgentRole::Guide);
    // The write fails on the writer's thread; the switch follows by a queued
    // call.
    ASSERT_TRUE(waitUntil([&] { return !agents().enabled(); }));
    // rfind with position 0 tests for a prefix: it finds the text at the very start or not at all.
    // What follows the prefix is the cause, which this test leaves open.
    EXPECT_EQ(agents().error()->rfind("Could not persist agent policy. Access disabled. ", 0), 0u);
    // Mending the folder is not enough for this model: once a save has failed, switching on is
    // refused for as long as the model lives, even though a save could succeed now.
    ASSERT_EQ(::chmod(directory().c_str(), 0700), 0);
    agents().setEnabled(true);
    EXPECT_FALSE(agents().enabled());
}

// The client blocks until it has its reply, and the model gives that reply on this thread. The
// request therefore runs in std::async while waitUntil lets queued calls run here; calling
// request() directly would wait for itself.
TEST_F(AgentAccess, TheRealSocketAnswersThroughTheInterfaceThread) {
    switchOn();
    // The path is copied into the lambda before the other thread starts, so that thread does not
    // touch the model. The second request below needs this even more, because the model is
    // destroyed while it is open.
    auto reply = std::async(std::launch::async, [path = agents().socketPath()] {
        return agentbridge::AgentSocketClient::request({"pair", std::nullopt, pairPayload("Socket", "sock", {"read"})},
                                                       path);
    });
    // Waiting zero seconds only asks whether the future is ready, which keeps this thread free to
    // answer. A plain get() at this point would block the thread the reply depends on.
    ASSERT_TRUE(waitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(reply.get(), kPending);
    ASSERT_EQ(agents().pairings().size(), 1u);
    EXPECT_EQ(agents().pairings()[0].connection, "Private same-account stdio connection");

    // A request still open when the model goes is answered as closed.
    auto late = std::async(std::launch::async, [path = agents().socketPath()] {
        return agentbridge::AgentSocketClient::request({"session", "sock", nullptr}, path);
    });
    // The connection's thread queues the request; the interface thread does
    // not run it before the model is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Destroying the model must end the open request with a reply. If the connection were just
    // left, the client's read would not finish and the wait below would run out.
    m_agents.reset();
    ASSERT_TRUE(waitUntil([&] { return late.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(late.get(), (Object{{"error", "Zizarer closed."}}));
}

// Another program on the loopback port stops the HTTP listener alone: the
// private socket that zizarer-mcp uses runs, and the port's failure is kept
// for the HTTP listener, not as access's own error. Off and on again with
// the port free, both run.
TEST_F(AgentAccess, ABusyPortLeavesThePrivateSocketOn) {
    // The address is zeroed, so its port is 0 and the kernel picks a free one at bind. getsockname
    // then reads the chosen port back, which avoids a fixed number that might be in use on the
    // machine running the test.
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    // Set directly, before agents() is first called, because agents() would otherwise build a
    // model with the fixture's port 0. It must come after the port is known and taken.
    m_agents = std::make_unique<AgentAccessModel>(&model(), directory(), port);

    agents().setEnabled(true);
    // Four facts are told apart here: access is on, the private socket listens, access has no
    // error, and the HTTP listener has one. Folding the port's failure into error() would break
    // the third.
    EXPECT_TRUE(agents().enabled());
    EXPECT_TRUE(agents().listening());
    EXPECT_EQ(agents().error(), std::nullopt);
    EXPECT_EQ(agents().httpError(), "Port " + std::to_string(port) +
                                        " is unavailable. Quit the other listener before enabling AI Agents.");
    EXPECT_EQ(agents().listeningHTTPPort(), 0);
    auto reply = std::async(std::launch::async, [path = agents().socketPath()] {
        return agentbridge::AgentSocketClient::request({"pair", std::nullopt, pairPayload("Socket", "sock", {"read"})},
                                                       path);
    });
    ASSERT_TRUE(waitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(reply.get(), kPending) << "the socket answers with the port taken";

    // Switching off clears the HTTP error. The port is tried again at the next switch on, so the
    // other socket has to be closed between the two calls for the second attempt to succeed.
    agents().setEnabled(false);
    EXPECT_EQ(agents().httpError(), std::nullopt);
    ::close(other);
    agents().setEnabled(true);
    EXPECT_EQ(agents().httpError(), std::nullopt);
    EXPECT_EQ(agents().listeningHTTPPort(), port);
    agents().setEnabled(false);
}

// A request over the socket is tied to its client's process: while that
// client runs, its request waits; once it has exited, the request is marked
// so (and cannot be approved), and the next check removes it. The client
// here is a real program that asks and exits.
TEST_F(AgentAccess, ARequestWhoseClientExitedIsMarkedThenRemoved) {
    // A separate program is needed because a request is tied to the process at the other end of
    // the socket. A client run on a thread of this test carries this process's id and would not
    // count as exited.
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    switchOn();
    // This process asks too, and stays.
    auto live = std::async(std::launch::async, [path = agents().socketPath()] {
        return agentbridge::AgentSocketClient::request({"pair", std::nullopt, pairPayload("Staying", "live", {"read"})},
                                                       path);
    });
    ASSERT_TRUE(waitUntil([&] { return live.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // This request is finished before the program starts, which fixes the order of the list:
    // "Staying" is entry 0 and "Leaving" entry 1 in the checks below.
    EXPECT_EQ(live.get(), kPending);
    diskcore::ProcessRequest run;
    run.executable = python;
    // The script plays a minimal client: it sends one JSON request ended by a newline, reads one
    // line back, prints it and exits. With -c, sys.argv[1] and sys.argv[2] are the two arguments
    // after the script, the socket path and the request.
    run.arguments = {"-c",
                     "import socket, sys\n"
                     "s = socket.socket(socket.AF_UNIX)\n"
                     "s.connect(sys.argv[1])\n"
                     "s.sendall(sys.argv[2].encode() + b'\\n')\n"
                     "print(s.makefile().readline(), end='')\n",
                     agents().socketPath(),
                     AgentBridgeRequest("pair", std::nullopt, pairPayload("Leaving", "gone", {"read"})).encoded()};
    run.timeLimit = 60;
    // The runner waits for the program, and the program waits for a reply from this thread, so the
    // runner has its own thread as well. When its future is ready the program has answered and
    // exited, which the client check needs.
    auto client = std::async(std::launch::async, [&] {
        return diskcore::ChildProcessRunner::shared().run(run, diskcore::CancellationToken());
    });
    ASSERT_TRUE(waitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto result = client.get();
    // Takes the first line of the output. If there is no newline, find returns npos and substr
    // yields the whole output, so an unexpected message reaches the decoder and is printed with
    // the failure.
    EXPECT_EQ(AgentJSON::decode(result.output.substr(0, result.output.find('\n'))), kPending) << result.output;
    ASSERT_EQ(agents().pairings().size(), 2u);
    // The future used for "Staying" is a thread of this process, so the recorded pid is the test's
    // own.
    EXPECT_EQ(agents().pairings()[0].clientProcess->pid, ::getpid());
    EXPECT_NE(agents().pairings()[1].clientProcess, std::nullopt);
    // A request made without the socket (the direct call) has no process.
    agents().handle({"pair", std::nullopt, pairPayload("Direct", "direct", {"read"})});
    ASSERT_EQ(agents().pairings().size(), 3u);
    EXPECT_EQ(agents().pairings()[2].clientProcess, std::nullopt);

    // Reduces the list to names and exit flags, so that one comparison covers membership, order
    // and marking at once.
    const auto states = [&] {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& p : agents().pairings()) {
            out.emplace_back(p.client, p.clientGone);
        }
        return out;
    };
    // Removal takes two checks. The first one marks the request and keeps it listed; the second
    // removes what is already marked.
    agents().checkPairingClients();
    using States = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(states(), (States{{"Staying", false}, {"Leaving", true}, {"Direct", false}}));
    // Tried between the two checks, while the marked request is still in the list. No session
    // appears, so the mark alone is enough to block an approval.
    agents().approve(agents().pairings()[1].id, AgentRole::Guide, "");
    EXPECT_TRUE(agents().sessions().empty()) << "a request whose client exited is not approved";
    agents().checkPairingClients();
    EXPECT_EQ(states(), (States{{"Staying", false}, {"Direct", false}}));
    // A third check changes nothing: the live client stays, and so does "Direct". A request
    // without a known process must not be taken for one whose process has ended.
    agents().checkPairingClients();
    EXPECT_EQ(states(), (States{{"Staying", false}, {"Direct", false}}));
}

// Two records are followed: the audit list and the session's count of blocked calls. The cases
// show which refusals reach them; a call that is malformed or names no tool reaches neither.
TEST_F(AgentAccess, TheGateAuditsAndCountsDenials) {
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    struct Case {
        const char* name;
        std::string tool;
        AgentJSON arguments;
        std::string error;
        bool audited;
    };
    // Just two cases are audited: the tool the session may not use, and the permitted tool that
    // fails because nothing has been scanned. The second was let through the gate, so it leaves an
    // audit entry but is not counted as blocked.
    const Case cases[] = {
        {"a tool of another permission", "zizarer_start_scan", Object{{"root", "/"}},
         "This session lacks permission. Review its role in Zizarer → AI Agents.", true},
        {"an unknown tool", "zizarer_format_disk", Object{}, "Unknown tool: zizarer_format_disk", false},
        {"an undeclared key", "zizarer_status", Object{{"x", 1}}, "Invalid tool arguments.", false},
        {"arguments that are no object", "zizarer_status", AgentJSON::Array{}, "Invalid tool arguments.", false},
        {"a required key missing", "zizarer_list_folder", Object{}, "Invalid tool arguments.", false},
        {"a read tool without a scan", "zizarer_scan_summary", Object{}, "Scan a location in Zizarer first.", true},
        {"a skill that does not exist", "zizarer_read_skill", Object{{"name", "nope"}},
         "Invalid arguments for tool zizarer_read_skill: \"name\" must be one of \"free-up-space\", "
         "\"investigate-growth\".",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Measured afresh for each case, so the expectation is a difference of 0 or 1 and does not
        // depend on the cases before it.
        const size_t auditBefore = agents().audit().size();
        EXPECT_EQ(errorOf([&] { call(reader, c.tool, c.arguments); }), c.error);
        EXPECT_EQ(agents().audit().size(), auditBefore + (c.audited ? 1 : 0));
    }
    EXPECT_EQ(agents().sessions()[0].blocked, 1) << "an unknown tool is no permission denied";
    // Counted from the oldest end of a list that is newest first: the last entry is the session's
    // approval and the one before it is the denied scan. The failed summary came later and stands
    // further forward.
    EXPECT_EQ(agents().audit()[agents().audit().size() - 2].action, "zizarer_start_scan · Permission denied");

    AgentJSON status = call(reader, "zizarer_status");
    EXPECT_EQ(status["role"], AgentJSON("Disk Explorer"));
    EXPECT_EQ(status["permissions"], (AgentJSON::Array{"read"}));
    // A null scanRoot stands for "nothing scanned yet". Status is thus usable before a scan,
    // unlike zizarer_scan_summary in the table above.
    EXPECT_EQ(status["scanRoot"], AgentJSON());
    EXPECT_EQ(agents().sessions()[0].lastAction, "zizarer_status");
    EXPECT_TRUE(call(reader, "zizarer_read_skill", Object{{"name", "investigate-growth"}})["procedure"].string());

    // After a revocation the direct call gives the same sentence as a missing permission, while a
    // "session" request over the bridge gets the unauthorized reply.
    agents().revoke(reader);
    EXPECT_EQ(errorOf([&] { call(reader, "zizarer_status"); }),
              "This session lacks permission. Review its role in Zizarer → AI Agents.");
}

TEST_F(AgentAccess, LimitAndOffsetOfTheListings) {
    TreeBuilder tree("/data");
    int64_t folder = tree.folder(0, "folder");
    // Odd numbers become .JPG and even ones .txt, five of each, with sizes from 100 to 109. The
    // sizes differ, so the order by size is unambiguous and f9.JPG comes first.
    for (int i = 0; i < 10; ++i) {
        tree.file(folder, "f" + std::to_string(i) + (i % 2 ? ".JPG" : ".txt"), 100 + i);
    }
    // A folder named like a picture. It matches the extension by name, yet the .JPG search expects
    // 5 and not 6, because the extension filter takes files.
    tree.folder(0, "x.jpg", 5);
    scanTo(tree.build());
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    struct Case {
        const char* name;
        std::string tool;
        AgentJSON arguments;
        int64_t total, offset;
        size_t items;
    };
    // The search without a query counts 13 nodes: the root, "folder", its ten files and the folder
    // x.jpg. In the offset case the total stays 10 and the offset is echoed as 500, so a client
    // can see that it has paged past the end.
    const Case cases[] = {
        {"limit 1 lists one", "zizarer_list_folder", Object{{"nodeID", folder}, {"limit", 1}}, 10, 0, 1},
        {"limit 200 lists all", "zizarer_search_files", Object{{"limit", 200}}, 13, 0, 13},
        {"no limit lists up to 50", "zizarer_list_folder", Object{{"nodeID", folder}}, 10, 0, 10},
        {"offset past the end", "zizarer_list_folder", Object{{"nodeID", folder}, {"offset", 500}}, 10, 500, 0},
        {"offset 0", "zizarer_list_folder", Object{{"nodeID", folder}, {"offset", 0}}, 10, 0, 10},
        {"an extension in capitals with a dot", "zizarer_search_files", Object{{"extension", ".JPG"}}, 5, 0, 5},
        {"a query", "zizarer_search_files", Object{{"query", "F3"}}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentJSON page = call(reader, c.tool, c.arguments);
        EXPECT_EQ(page["total"].int64(), c.total);
        EXPECT_EQ(page["offset"].int64(), c.offset);
        EXPECT_EQ(page["items"].array()->size(), c.items);
    }
    // A limit or offset outside the schema is refused, never clamped.
    for (const auto& [key, value] : std::vector<std::pair<std::string, AgentJSON>>{
             {"limit", 0}, {"limit", 1000}, {"limit", 2.5}, {"offset", -3}}) {
        SCOPED_TRACE(key + " " + value.text());
        EXPECT_EQ(errorOf([&] { call(reader, "zizarer_list_folder", Object{{"nodeID", folder}, {key, value}}); }),
                  "Invalid arguments for tool zizarer_list_folder: \"" + key + "\" must be an integer " +
                      (key == "limit" ? "from 1 to 200." : "of at least 0."));
    }
    AgentJSON largest = call(reader, "zizarer_list_folder", Object{{"nodeID", folder}, {"limit", 1}});
    EXPECT_EQ(largest["items"].array()->front()["path"], AgentJSON("/data/folder/f9.JPG"));
    // Node 3 is one of the ten files, and a file has no listing. It is a valid integer, so it
    // passes the argument check and is refused by the tool itself.
    EXPECT_EQ(errorOf([&] { call(reader, "zizarer_list_folder", Object{{"nodeID", 3}}); }),
              "Choose a scanned directory node ID.");
    // Here the limit shortens the summary's "largest" list; the rest of the summary is still
    // given.
    AgentJSON summary = call(reader, "zizarer_scan_summary", Object{{"limit", 2}});
    EXPECT_EQ(summary["largest"].array()->size(), 2u);
    EXPECT_EQ(summary["root"], AgentJSON("/data"));
}

// The agents' cleanup suggestions are the window's Quick Cleanup candidates:
// never a folder inside an installed package tree or inside another
// candidate, and the same folders the window offers.
TEST_F(AgentAccess, CleanupSuggestionsAreTheWindowsCandidates) {
    const std::string home = services.home;
    // The path contains a folder named "build" deep inside an installed Python package. By its
    // name alone it would look like build output that can go, which is the trap this entry sets.
    temp.write("home/tool/.venv/lib/python3.11/site-packages/pip/_internal/operations/build/wheel.py",
               std::string(9000, 'p'));
    temp.write("home/tool/pyproject.toml", "[project]\nname = \"tool\"\n");
    temp.write("home/site/package.json", "{\"name\":\"site\"}\n");
    temp.write("home/site/node_modules/left/package.json", "{\"name\":\"left\"}\n");
    temp.write("home/site/node_modules/left/index.js", std::string(3000, 'l'));
    // A node_modules folder inside another one. The outer folder is a candidate, so offering the
    // inner one too would count its bytes twice.
    temp.write("home/site/node_modules/left/node_modules/right/index.js", std::string(5000, 'r'));
    temp.write("home/crate/Cargo.toml", "[package]\nname = \"crate\"\n");
    temp.write("home/crate/target/debug/crate", std::string(20000, 'c'));
    temp.write("home/.cache/pip/http/blob", std::string(12000, 'h'));
    diskcore::ScanOptions options;
    options.root = home;
    // A real scan of the files just written, not a built tree, since the candidates depend on the
    // project files next to the folders, such as Cargo.toml beside target.
    scanTo(std::make_shared<const diskcore::ScanResult>(diskcore::DiskScanner::scan(options, {})));
    // The developer report is made after the scan and arrives later. Reading the window's
    // candidates before it is there would compare the agent's list with an unfinished one.
    ASSERT_TRUE(waitUntil([&] { return model().developerReport().report() != nullptr; }));
    const diskcore::ScanResult& scan = *model().scan();
    std::vector<std::string> window;
    for (int64_t id : model().easyCleanupIDs()) {
        window.push_back(scan.path(id));
    }
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    AgentJSON page = call(reader, "zizarer_cleanup_suggestions");
    std::vector<std::string> agent;
    for (const AgentJSON& item : *page["items"].array()) {
        agent.push_back(*item["path"].string());
    }
    // Comparing the vectors pins the order as well as the members. The total equals the window's
    // count too, so the list fits in one page at the default limit.
    EXPECT_EQ(agent, window);
    EXPECT_EQ(page["total"].int64(), static_cast<int64_t>(window.size()));
    // Guards against an empty success: if both sides offered nothing, the comparison above would
    // still hold. These three folders must be present.
    for (const std::string& offered : {home + "/crate/target", home + "/.cache/pip", home + "/site/node_modules"}) {
        EXPECT_NE(std::find(agent.begin(), agent.end(), offered), agent.end()) << offered;
    }
    for (const std::string& path : agent) {
        EXPECT_EQ(path.find("site-packages"), std::string::npos) << path;
        EXPECT_EQ(path.find("node_modules/left/node_modules"), std::string::npos) << path;
    }
}

// Over JSON-RPC, a call the request gets wrong is the error -32602 naming
// the tool or the argument; a tool outside the session's role keeps the
// permission sentence as a tool error.
TEST_F(AgentAccess, WrongArgumentsAndUnknownToolsAreInvalidParameters) {
    TreeBuilder tree("/data");
    tree.file(0, "report.pdf", 10);
    tree.file(0, "notes.txt", 20);
    scanTo(tree.build());
    switchOn();
    approved("reader", AgentRole::Explorer, {"read"});
    // Sends the call as a client would, with the token and the JSON-RPC envelope, where call()
    // would enter below that layer. The choice between a protocol error and a tool error is
    // visible only in this form.
    auto rpc = [&](const std::string& name, AgentJSON arguments) {
        return agents().handle(
            {"rpc", "reader",
             Object{{"jsonrpc", "2.0"},
                    {"id", 5},
                    {"method", "tools/call"},
                    {"params", Object{{"name", name}, {"arguments", std::move(arguments)}}}}});
    };
    auto invalid = [](const std::string& message) {
        return agentbridge::AgentMCP::error(AgentJSON(5), -32602, message);
    };
    struct Case {
        const char* name;
        std::string tool;
        AgentJSON arguments;
        AgentJSON reply;
    };
    // The last case has two things wrong, a tool the role lacks and a number as its root. The
    // permission sentence is expected, so permission is checked before the arguments are.
    const Case cases[] = {
        {"a number for a string", "zizarer_search_files", Object{{"query", 42}},
         invalid("Invalid arguments for tool zizarer_search_files: \"query\" must be a string of at most 4096 "
                 "characters.")},
        {"a limit out of range", "zizarer_scan_summary", Object{{"limit", 1000}},
         invalid("Invalid arguments for tool zizarer_scan_summary: \"limit\" must be an integer from 1 to 200.")},
        {"a negative offset", "zizarer_list_folder", Object{{"nodeID", 0}, {"offset", -3}},
         invalid("Invalid arguments for tool zizarer_list_folder: \"offset\" must be an integer of at least 0.")},
        {"a tool that does not exist", "zizarer_format_disk", Object{}, invalid("Unknown tool: zizarer_format_disk")},
        {"a tool of another role", "zizarer_start_scan", Object{{"root", 7}},
         agentbridge::AgentMCP::result(
             AgentJSON(5),
             agentbridge::AgentMCP::toolResult(
                 Object{{"error", "This session lacks permission. Review its role in Zizarer → AI Agents."}}, true))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rpc(c.tool, c.arguments), c.reply) << rpc(c.tool, c.arguments).encoded();
    }
    AgentJSON fine = rpc("zizarer_search_files", Object{{"query", "report"}});
    // A tool's answer travels as JSON text inside the first content item, so it is decoded a
    // second time. The total is 1, as "report" matches report.pdf and not notes.txt.
    EXPECT_EQ(AgentJSON::decode(*fine["result"]["content"].array()->at(0)["text"].string())["total"].int64(), 1);
}

// The agents' search is Find Files': the same query language and searcher,
// the same hits in the same order, and the same refusal of a bad query.
TEST_F(AgentAccess, SearchFindsWhatFindFilesFinds) {
    TreeBuilder tree("/data");
    const int64_t docs = tree.folder(0, "docs");
    const int64_t old = tree.folder(docs, "old");
    tree.file(docs, "report-2024.pdf", 300);
    tree.file(old, "report-draft.pdf", 100);
    tree.file(0, "Quarterly Report.PDF", 200);
    tree.file(0, "report.txt", 400);
    tree.file(0, "notes.pdf", 500);
    tree.folder(0, "reports");
    scanTo(tree.build());
    // A second, independent search model with its own engine plays the window. It is given the
    // same scan, so differences can come only from how the agents' tool asks or reorders.
    FilenameSearchModel window(std::make_unique<SeekfoldEngine>(QUARRYD_PATH));
    // Runs one query as the window does and returns the ids in the order of the hits. For a
    // refused query the caller ignores the result and reads window.error().
    auto found = [&](const QString& query) {
        window.update(model().scan(), model().filenameSearchIdentity(), query, 0);
        EXPECT_TRUE(waitUntil([&] { return !window.busy(); }));
        std::vector<int64_t> ids;
        for (const FilenameSearchHit& hit : window.hits()) {
            ids.push_back(hit.id);
        }
        return ids;
    };
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    auto searched = [&](AgentJSON arguments) {
        AgentJSON page = call(reader, "zizarer_search_files", std::move(arguments));
        std::vector<int64_t> ids;
        for (const AgentJSON& item : *page["items"].array()) {
            ids.push_back(*item["nodeID"].int64());
        }
        // Holds for pages that reach the end of the matches, as the ones here do: with offset 1
        // and limit 1 over two hits, one item plus offset 1 gives the total of 2.
        EXPECT_EQ(page["total"].int64(), static_cast<int64_t>(ids.size()) + page["offset"].int64().value_or(0));
        return ids;
    };
    // The queries differ in kind: a word with an extension, a bare word, a folder filter, a path
    // and a size bound. Equal id vectors mean that hits and order both agree.
    for (const char* query : {"report ext:pdf", "report", "rep kind:d", "docs/report", "ext:pdf size:>150"}) {
        SCOPED_TRACE(query);
        const std::vector<int64_t> expected = found(QString::fromUtf8(query));
        EXPECT_EQ(searched(Object{{"query", query}}), expected);
        if (std::string_view(query) == "report ext:pdf") {
            EXPECT_EQ(expected.size(), 3u) << "the three PDF reports, in the searcher's order";
        }
    }
    // The listing's own filters narrow the searcher's hits, in its order.
    std::vector<int64_t> pdfReports;
    // Applies the tool's filters by hand to the hits for "report". The files of 300 and 200 bytes
    // pass; report-draft.pdf is too small with 100, report.txt has another extension, and
    // "reports" is a folder.
    for (int64_t id : found(QStringLiteral("report"))) {
        const auto& node = model().scan()->nodes[static_cast<size_t>(id)];
        if (!node.isDirectory && QString::fromUtf8(node.name.data(), static_cast<qsizetype>(node.name.size())).endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) &&
            node.allocatedBytes >= 150) {
            pdfReports.push_back(id);
        }
    }
    // The extension is given as "PDF" here and as "pdf" below, with the same matches expected. The
    // paged call must return the second entry, so offset and limit are applied after the filters.
    EXPECT_EQ(searched(Object{{"query", "report"}, {"extension", "PDF"}, {"minimumBytes", 150}}), pdfReports);
    ASSERT_EQ(pdfReports.size(), 2u);
    EXPECT_EQ(searched(Object{{"query", "report"}, {"extension", "pdf"}, {"minimumBytes", 150}, {"offset", 1},
                              {"limit", 1}}),
              std::vector<int64_t>{pdfReports[1]});
    // A query the language refuses says why, as the window does.
    found(QStringLiteral("report kind:x"));
    EXPECT_EQ(window.error(), QStringLiteral("unknown kind x"));
    EXPECT_EQ(errorOf([&] { call(reader, "zizarer_search_files", Object{{"query", "report kind:x"}}); }),
              "unknown kind x");
}

// The summary's accounting note uses the window's words for the file
// system that holds the scan: its shared extents where files can share them,
// shared blocks elsewhere.
TEST_F(AgentAccess, TheSummarySpeaksOfTheScansFileSystem) {
    // The type is shared between the test and the service function, which reads it at each call.
    // The loop can then change the file system without scanning again.
    auto fsType = std::make_shared<std::string>();
    services.mountedVolumes = [fsType] {
        diskcore::MountedVolumeInfo volume;
        volume.mountPoint = "/data";
        volume.fsType = *fsType;
        return std::vector<diskcore::MountedVolumeInfo>{volume};
    };
    TreeBuilder tree("/data");
    tree.file(0, "a.bin", 10);
    scanTo(tree.build());
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    // An empty type, where the file system is not known, gets the general sentence about shared
    // blocks, the same as ext4.
    const std::pair<const char*, const char*> cases[] = {
        {"btrfs", "Attributed scan allocation; shared btrfs extents and snapshots can reduce actual reclaimed space."},
        {"ext4", "Attributed scan allocation; shared blocks and snapshots can reduce actual reclaimed space."},
        {"", "Attributed scan allocation; shared blocks and snapshots can reduce actual reclaimed space."},
    };
    for (const auto& [type, sentence] : cases) {
        *fsType = type;
        EXPECT_EQ(call(reader, "zizarer_scan_summary")["accounting"], AgentJSON(sentence)) << type;
    }
}

TEST_F(AgentAccess, ScansOnlyApprovedRootsAndCancelsOnlyItsOwn) {
    const std::string real = temp.make("scanroot");
    // The scan is made through a link, so its root path and the folder it leads to differ.
    // Approval must store the folder itself, and approving twice must leave one entry.
    const std::string link = temp.path() + "/scanlink";
    std::filesystem::create_directory_symlink(real, link);
    TreeBuilder tree(link);
    tree.file(0, "a.bin", 10);
    scanTo(tree.build());
    switchOn();
    agents().approveCurrentRoot();
    agents().approveCurrentRoot();
    EXPECT_EQ(agents().approvedRoots(), (std::vector<std::string>{real})) << "resolved, once";

    const std::string first = approved("first", AgentRole::Guide);
    const std::string second = approved("second", AgentRole::Guide);
    const std::string finish = "Finish active work and native Cleanup review first.";
    EXPECT_EQ(errorOf([&] { call(first, "zizarer_start_scan", Object{{"root", "~/scanroot"}}); }), finish);
    temp.make("scanroot/sub");
    // Approval is for the exact folder. The subfolder exists and lies inside an approved root, and
    // is still refused.
    EXPECT_EQ(errorOf([&] { call(first, "zizarer_start_scan", Object{{"root", real + "/sub"}}); }),
              "Approve this exact scan root in Zizarer → AI Agents first.");

    // Holds the scan inside the test's scanner, so it is still running when ownership is checked.
    // Without this it could finish first, and there would be no scan to cancel.
    scanner->block();
    // The root is written as the link followed by "/.", and both the reply and the scanner's call
    // show the real folder. Comparing against approved roots therefore happens after the path is
    // resolved.
    AgentJSON started = call(first, "zizarer_start_scan", Object{{"root", link + "/."}});
    EXPECT_EQ(started["root"], AgentJSON(real));
    EXPECT_EQ(started["started"], AgentJSON(true));
    // The scanner records its calls from the scan's side, so the test waits until the scan has
    // begun before it reads the last one.
    ASSERT_TRUE(scanner->waitEntered());
    EXPECT_EQ(scanner->calls.back().root, real) << "the resolved root is scanned, not the link";
    // The second session has the same role and the same permission to scan, so the refusal rests
    // on who started the scan and not on the role.
    EXPECT_EQ(errorOf([&] { call(second, "zizarer_cancel_scan"); }), "This session does not own the current scan.");
    // The reply confirms that the cancel was asked for, not that the scan has ended. The scanner
    // is still held at this point; it is released next, and the test waits for the model to become
    // idle.
    EXPECT_EQ(call(first, "zizarer_cancel_scan"), (Object{{"cancelRequested", true}}));
    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
}

// Whatever holds a scan back answers the agent with the sentence, never with
// a scan that silently did not start.
TEST_F(AgentAccess, AScanHeldBackSaysWhy) {
    const std::string real = temp.make("scanroot");
    TreeBuilder tree(real);
    tree.file(0, "a.bin", 10);
    scanTo(tree.build());
    switchOn();
    agents().approveCurrentRoot();
    const std::string guide = approved("guide", AgentRole::Guide);
    const std::string finish = "Finish active work and native Cleanup review first.";
    struct Case {
        const char* name;
        // Called with true to put the obstacle in place and with false to clear it, so each case
        // meets the model with just one thing in the way.
        std::function<void(bool)> hold;
    } cases[] = {
        {"a snapshot save", [&](bool on) { model().setSnapshotBusy(on, testSeam()); }},
        {"an Easy Move plan waiting for review",
         [&](bool on) {
             // A default plan with nothing in it is enough: what holds the scan back is that a
             // plan exists, not what it contains.
             model().feature<EasyMoveModel>().setPlan(on ? std::optional(EasyMoveModel::Plan{}) : std::nullopt);
         }},
        {"an Easy Move operation", [&](bool on) { model().feature<EasyMoveModel>().setBusy(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold(true);
        EXPECT_EQ(errorOf([&] { call(guide, "zizarer_start_scan", Object{{"root", real}}); }), finish);
        // The sentence alone would not prove that nothing started, so the model's own state is
        // checked as well.
        EXPECT_FALSE(model().isScanning());
        c.hold(false);
    }
}

TEST_F(AgentAccess, ConnectionCommandsAndTheDesktopExtension) {
    // The path has both a space and an apostrophe. Inside single quotes a shell cannot escape an
    // apostrophe, so the command closes the quotes, adds \' and opens them again, giving
    // '/opt/it'\''s here/zizarer-mcp'.
    agents().setHelperPath("/opt/it's here/zizarer-mcp");
    // The port in the first command is the one the model was built with, which the fixture sets to
    // 0.
    EXPECT_EQ(agents().configuration(),
              "codex mcp add zizarer --url http://127.0.0.1:0/mcp --oauth-client-registration dcr\n"
              "claude mcp add --scope user --transport stdio zizarer -- '/opt/it'\\''s here/zizarer-mcp'");

    // A missing helper: the builder's sentence.
    agents().addToClaudeDesktop();
    agents().addToClaudeDesktop();  // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return !agents().extensionWorking(); }));
    EXPECT_EQ(agents().error(),
              "The bundled MCP helper is unavailable. Install a complete Zizarer build first.");
    EXPECT_FALSE(agents().extensionPath());

    // Built, but nothing claims the file.
    const std::string helper = temp.write("helper/zizarer-mcp", "#!/bin/sh\nexit 0\n");
    ::chmod(helper.c_str(), 0755);
    agents().setHelperPath(helper);
    // Atomic, so the count is sound whichever thread the opener is called on. Returning false
    // reports that no program took the file; the extension is kept all the same, and the message
    // tells the user to open it by hand.
    std::atomic<int> opened{0};
    agents().setFileOpener([&](const std::string&) {
        ++opened;
        return false;
    });
    agents().addToClaudeDesktop();
    ASSERT_TRUE(waitUntil([&] { return !agents().extensionWorking(); }));
    // ASSERT, because the following lines dereference the optional path.
    ASSERT_TRUE(agents().extensionPath());
    EXPECT_TRUE(std::filesystem::exists(*agents().extensionPath()));
    EXPECT_EQ(std::filesystem::path(*agents().extensionPath()).filename(), "Zizarer.mcpb");
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(agents().error(), "Extension created. Open the file in Claude Desktop to review and install it.");
    // The extension is written to a folder that the model does not remove, so the test clears away
    // that folder and not just the file.
    std::filesystem::remove_all(std::filesystem::path(*agents().extensionPath()).parent_path());
}

TEST_F(AgentAccess, StatusReadsTheDrivesAndListsOnlyItsOwnRequests) {
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    const std::string other = approved("other", AgentRole::Explorer, {"read"});
    AgentReviewRequest mine;
    mine.id = AgentSecurity::randomUUID();
    mine.sessionID = reader;
    mine.agent = "Client reader";
    mine.path = "/data/a";
    mine.requestedAt = clock;
    mine.scanStarted = clock;
    // A copy that differs from the first request in its id and session and in nothing else. If
    // status filtered by anything but the session, both would be listed or neither.
    AgentReviewRequest theirs = mine;
    theirs.id = AgentSecurity::randomUUID();
    theirs.sessionID = other;
    AgentPolicy policy;
    // adoptPolicy replaces what the model holds, so the current sessions are carried over. Without
    // this the reader's session would be gone and the status call refused.
    policy.sessions = agents().sessions();
    policy.reviews = {mine, theirs};
    agents().adoptPolicy(policy);
    std::thread::id readOn;
    // Remembers which thread asked for the drives. The values follow the order id, name, mount
    // point, capacity, free space: 1000 and 400 come back as capacityBytes 1000 and freeBytes 400.
    agents().setDriveReader([&readOn] {
        readOn = std::this_thread::get_id();
        return std::vector<diskcore::DriveCapacity>{{"UUID-1:/", "File System", "/", 1000, 400},
                                                     {"unverified:sdb1:/mnt/x", "x", "/mnt/x", 10, 0}};
    });

    AgentJSON status = call(reader, "zizarer_status");
    EXPECT_NE(readOn, std::this_thread::get_id()) << "the drives are read on a worker";
    // Pins the number of members in the reply, so a member added to or dropped from status has to
    // be noticed here.
    EXPECT_EQ(status.object()->size(), 13u) << status.encoded();
    EXPECT_EQ(status["drives"],
              (AgentJSON::Array{Object{{"id", "UUID-1:/"}, {"name", "File System"}, {"freeBytes", 400},
                                       {"capacityBytes", 1000}},
                                Object{{"id", "unverified:sdb1:/mnt/x"}, {"name", "x"}, {"freeBytes", 0},
                                       {"capacityBytes", 10}}}));
    ASSERT_EQ(status["requests"].array()->size(), 1u);
    EXPECT_EQ((*status["requests"].array())[0]["id"], AgentJSON(mine.id));
    // The closing Z marks the time as UTC, so a client need not know this machine's time zone.
    EXPECT_EQ(status["drivesMeasuredAt"].string()->back(), 'Z');
    EXPECT_EQ(status["procedures"],
              (AgentJSON::Array{"skill://zizarer/free-up-space", "skill://zizarer/investigate-growth"}));
}

TEST_F(AgentAccess, ShowSelectsWorkspacesAndNodes) {
    TreeBuilder tree("/data");
    const int64_t folder = tree.folder(0, "folder");
    tree.file(folder, "a.bin", 10);
    scanTo(tree.build());
    switchOn();
    const std::string guide = approved("guide", AgentRole::Guide);
    // Fixes the starting point, because the first case expects the workspace to stay as it is.
    model().setWorkspace(Workspace::dashboard);
    struct Case {
        const char* name;
        AgentJSON arguments;
        std::string workspace;  // empty: fails with `error`
        std::string error;
    };
    const std::string unknown = "Unknown section. Use the workspace names from Zizarer.";
    // Order matters, as each successful case leaves its workspace for the next. The node outside
    // the scan expects "AI Sessions", set three successes of refusal earlier by the section in
    // capitals. Section names match in any letter case but must otherwise be exact: a trailing
    // space is refused.
    const Case cases[] = {
        {"no arguments keeps the workspace", Object{}, "Dashboard", ""},
        {"a section in lower case", Object{{"section", "drive monitoring"}}, "Drive Monitoring", ""},
        {"a section in capitals", Object{{"section", "AI SESSIONS"}}, "AI Sessions", ""},
        {"a sidebar label that is no workspace", Object{{"section", "Storage"}}, "", unknown},
        {"a section with a trailing space", Object{{"section", "Explore "}}, "", unknown},
        {"a section that is no string is refused", Object{{"section", 3}}, "",
         "Invalid arguments for tool zizarer_show: \"section\" must be a string of at most 4096 characters."},
        {"a node outside the scan is ignored", Object{{"nodeID", 999999}}, "AI Sessions", ""},
        {"a fractional node is refused", Object{{"nodeID", 1.5}}, "",
         "Invalid arguments for tool zizarer_show: \"nodeID\" must be an integer of at least 0."},
        {"a node opens the explorer", Object{{"nodeID", folder}}, "Explore", ""},
        {"a section and a node: the node wins", Object{{"section", "Duplicates"}, {"nodeID", 0}}, "Explore", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.workspace.empty()) {
            const Workspace before = model().workspace();
            EXPECT_EQ(errorOf([&] { call(guide, "zizarer_show", c.arguments); }), c.error);
            EXPECT_EQ(model().workspace(), before) << "a failed call changes nothing";
        } else {
            EXPECT_EQ(call(guide, "zizarer_show", c.arguments), (Object{{"workspace", c.workspace}}));
            // The reply and the model are checked separately, so a reply that names a workspace
            // the window did not switch to would be caught.
            EXPECT_EQ(std::string(rawValue(model().workspace())), c.workspace);
        }
    }
    // The last case chose node 0, the root. An id of zero is a real selection and must not be
    // confused with having none.
    EXPECT_EQ(model().selected(), std::optional<int64_t>(0));
    // The section asked for is valid, so the refusal comes from the running operation alone. The
    // flag is cleared afterwards so the model is not left busy when the fixture goes.
    model().setBusy(true, testSeam());
    EXPECT_EQ(errorOf([&] { call(guide, "zizarer_show", Object{{"section", "Explore"}}); }),
              "A native storage operation is in progress.");
    model().setBusy(false, testSeam());
}

TEST_F(AgentAccess, ForgettingRevokedSessionsKeepsWhatActiveOnesStillUse) {
    switchOn();
    // Builds a session in the wanted state directly, since these tests need OAuth clients and
    // revocations in combinations that pairing alone does not produce. An empty client marks a
    // session that did not come through OAuth.
    auto session = [&](const std::string& name, std::optional<std::string> client, bool revoked) {
        AgentSession s;
        s.id = AgentSecurity::randomUUID();
        s.name = name;
        s.tokenHash = AgentSecurity::hash(name);
        s.role = AgentRole::Guide;
        s.approvedAt = clock;
        s.oauthClientID = std::move(client);
        if (revoked) {
            s.revokedAt = clock;
        }
        return s;
    };
    auto registration = [&](const std::string& client) {
        return agentbridge::AgentOAuthRegistration{client, client + " app", {"http://127.0.0.1:9/cb"}, diskcore::Date{0}};
    };
    AgentPolicy policy;
    // The combinations decide the result: client-1 has a revoked session and no other, client-2
    // has one active and one revoked, and client-3 has none. Forgetting removes client-1 and
    // leaves the other two.
    policy.sessions = {session("gone", "client-1", true), session("kept", "client-2", false),
                       session("gone too", "client-2", true), session("socket", std::nullopt, true),
                       session("also kept", std::nullopt, false)};
    policy.oauthRegistrations = {registration("client-1"), registration("client-2"), registration("client-3")};
    AgentReviewRequest request;
    request.id = AgentSecurity::randomUUID();
    // The request belongs to "gone", a session about to be forgotten. It is already decided and
    // must outlive its session, so the review list keeps the record of what was asked.
    request.sessionID = policy.sessions[0].id;
    request.agent = "gone";
    request.path = "/data/a";
    request.requestedAt = clock;
    request.scanStarted = clock;
    request.pending = false;
    request.outcome = "Refused: session revoked";
    policy.reviews = {request};
    agents().adoptPolicy(policy);
    // Taken after the policy is adopted, so the comparison below covers forgetRevoked() alone: it
    // adds no audit entry and removes none.
    const size_t audit = agents().audit().size();

    agents().forgetRevoked();
    std::vector<std::string> names;
    for (const auto& s : agents().sessions()) {
        names.push_back(s.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "also kept"}));
    std::vector<std::string> clients;
    for (const auto& r : agents().oauthRegistrations()) {
        clients.push_back(r.clientID);
    }
    EXPECT_EQ(clients, (std::vector<std::string>{"client-2", "client-3"}))
        << "a client with an active session and one no session used stay";
    EXPECT_EQ(agents().reviews().size(), 1u) << "requests of forgotten sessions stay";
    EXPECT_EQ(agents().audit().size(), audit);

    // Saved: a restart reads the same lists.
    agents().setEnabled(false);
    m_agents.reset();
    EXPECT_EQ(agents().sessions().size(), 2u);
    EXPECT_EQ(agents().oauthRegistrations().size(), 2u);
}

// Adds saved scans to the agent fixture. Scans are told apart by their start time and root, the
// two values that saveScan() takes and idOf() looks for.
class AgentHistory : public AgentAccess {
protected:
    // /root holding "a" (a folder with one file) and "b", saved to History.
    void saveScan(double started, int64_t aBytes, bool withC, const std::string& root = "/root") {
        TreeBuilder tree(root, diskcore::Date{started});
        const int64_t a = tree.folder(0, "a");
        tree.file(a, "inner.bin", aBytes);
        tree.file(0, "b", 5);
        if (withC) {
            tree.file(0, "c", 7);
        }
        scanTo(tree.build());
        // Saving goes on after the call returns, so the helper waits for it to end. A second scan
        // started earlier could meet a model that is still saving.
        model().saveSnapshot();
        ASSERT_TRUE(waitUntil([&] { return !model().snapshotBusy(); }));
        settle();
    }
    // Refreshes the history first, as the list may be older than the last save. Start times are
    // whole numbers of seconds, so the exact comparison holds. If nothing matches, the test is
    // marked as failed and an empty id is returned.
    std::string idOf(double started, const std::string& root = "/root") {
        model().refreshSnapshotHistory();
        settle();
        for (const auto& s : model().savedSnapshots()) {
            if (s.scan.started.secondsSinceReferenceDate == started && s.scan.rootPath == root) {
                return s.id.text();
            }
        }
        ADD_FAILURE() << "no saved scan started at " << started;
        return "";
    }
};

TEST_F(AgentHistory, ListsSavedScansAndComparesTwoOfTheSameRoot) {
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    EXPECT_EQ(call(reader, "zizarer_scan_history"), AgentJSON(AgentJSON::Array{})) << "nothing saved yet";

    saveScan(1000, 10, false);
    saveScan(2000, 30, true);
    // Has the same contents as the second scan under another root, so the refusal of two roots
    // cannot be blamed on the contents.
    saveScan(3000, 30, true, "/elsewhere");
    const std::string older = idOf(1000);
    const std::string newer = idOf(2000);

    AgentJSON history = call(reader, "zizarer_scan_history");
    ASSERT_EQ(history.array()->size(), 3u) << history.encoded();
    for (const AgentJSON& entry : *history.array()) {
        EXPECT_EQ(entry.object()->size(), 6u);
        if (entry["id"] == AgentJSON(newer)) {
            EXPECT_EQ(entry["root"], AgentJSON("/root"));
            // Four nodes are the root, "a", "b" and "c"; inner.bin lies one level deeper and is
            // not counted, though its 30 bytes are part of the 42.
            EXPECT_EQ(entry["nodes"].int64(), 4) << "the root and its direct children";
            EXPECT_EQ(entry["allocatedBytes"].int64(), 42);
            EXPECT_EQ(entry["skipped"].int64(), 0);
        }
    }
    EXPECT_EQ(call(reader, "zizarer_scan_history", Object{{"limit", 1}}).array()->size(), 1u);

    const std::string sameRoot = "Choose two saved scan IDs with the same root.";
    // The same id in lower case is refused like an unknown one: ids are compared as written, so a
    // client must send back the text it was given.
    std::string lower = older;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    struct Refusal {
        const char* name;
        AgentJSON arguments;
    };
    const Refusal refusals[] = {
        {"an id in lower case", Object{{"before", lower}, {"after", newer}}},
        {"an unknown id", Object{{"before", AgentSecurity::randomUUID()}, {"after", newer}}},
        {"two roots", Object{{"before", older}, {"after", idOf(3000, "/elsewhere")}}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(errorOf([&] { call(reader, "zizarer_changes", r.arguments); }), sameRoot);
    }
    // Refused by the argument check, before any saved scan is looked up, which is why this message
    // differs from the one about the same root.
    EXPECT_EQ(errorOf([&] { call(reader, "zizarer_changes", Object{{"before", 1}, {"after", newer}}); }),
              "Invalid arguments for tool zizarer_changes: \"before\" must be a string of at most 4096 characters.")
        << "an id that is no string";

    // With the per-file indexes present, the changes are files: inner.bin grew from 10 to 30 and
    // "c" is new with 7, so two changes and 20 + 7 = 27 bytes. The folder's and root's totals are
    // not listed as changes of their own.
    AgentJSON diff = call(reader, "zizarer_changes", Object{{"before", older}, {"after", newer}});
    ASSERT_EQ(diff["coverage"], AgentJSON("Per-file metadata index")) << diff.encoded();
    EXPECT_EQ(diff.object()->size(), 7u);
    EXPECT_EQ(diff["changeCount"].int64(), 2);
    EXPECT_EQ(diff["allocatedDelta"].int64(), 27);
    ASSERT_EQ(diff["changes"].array()->size(), 2u);
    AgentJSON added;
    for (const AgentJSON& change : *diff["changes"].array()) {
        EXPECT_EQ(change.object()->size(), 6u);
        if (change["kind"] == AgentJSON("added")) {
            added = change;
        }
    }
    // An added file has no earlier state, given as null and not as a record of zero bytes. The
    // compact form further down does use zero for it.
    EXPECT_EQ(added["before"], AgentJSON());
    EXPECT_EQ(added["after"]["allocatedBytes"].int64(), 7);
    EXPECT_EQ(added["after"]["symlink"], AgentJSON(false));
    EXPECT_EQ(added["allocatedDelta"].int64(), 7);
    // A scan compared with itself is a valid request with an empty list, not an error.
    EXPECT_EQ(call(reader, "zizarer_changes", Object{{"before", newer}, {"after", newer}})["changes"],
              AgentJSON(AgentJSON::Array{}));
    // The query ignores letter case and narrows the count as well as the list: of the two changes,
    // inner.bin alone matches.
    EXPECT_EQ(call(reader, "zizarer_changes", Object{{"before", older}, {"after", newer}, {"query", "INNER"}})["changeCount"]
                  .int64(),
              1);

    // Without the per-file indexes: the summary records, largest change
    // first, the root listed because its total changed.
    for (const auto& entry : std::filesystem::directory_iterator(model().snapshotDirectory())) {
        if (entry.path().extension() == ".index") {
            std::filesystem::remove(entry.path());
        }
    }
    AgentJSON compact = call(reader, "zizarer_changes", Object{{"before", older}, {"after", newer}});
    EXPECT_EQ(compact["coverage"],
              AgentJSON("Saved history coverage; compact snapshots contain top-level sizes only."));
    // The changes are now top-level sizes: 42 - 15 = 27 for the root, 30 - 10 = 20 for "a" in
    // place of inner.bin, and 7 - 0 for "c". The unchanged "b" is left out.
    EXPECT_EQ(compact["changes"],
              (AgentJSON::Array{Object{{"path", "/root"}, {"beforeBytes", 15}, {"afterBytes", 42}, {"deltaBytes", 27}},
                                Object{{"path", "/root/a"}, {"beforeBytes", 10}, {"afterBytes", 30}, {"deltaBytes", 20}},
                                Object{{"path", "/root/c"}, {"beforeBytes", 0}, {"afterBytes", 7}, {"deltaBytes", 7}}}));
    EXPECT_EQ(call(reader, "zizarer_changes", Object{{"before", older}, {"after", newer}, {"limit", 1}, {"query", "/C"}})["changes"]
                  .array()
                  ->size(),
              1u);
    EXPECT_EQ(call(reader, "zizarer_changes", Object{{"before", older}, {"after", older}})["changes"],
              AgentJSON(AgentJSON::Array{}));
}

TEST_F(AgentAccess, HeavyToolsAnswerThroughTheReplyAndAClosedModelStillAnswers) {
    TreeBuilder tree("/data");
    for (int i = 0; i < 50; ++i) {
        tree.file(0, "f" + std::to_string(i) + ".log", i);
    }
    scanTo(tree.build());
    switchOn();
    approved("reader", AgentRole::Explorer, {"read"});
    auto toolCall = [](const std::string& name, AgentJSON arguments) {
        return Object{{"jsonrpc", "2.0"},
                      {"id", 7},
                      {"method", "tools/call"},
                      {"params", Object{{"name", name}, {"arguments", std::move(arguments)}}}};
    };
    // Filled by the callback. It must still be empty right after handle() returns, which shows
    // that the search did not run inside the call.
    std::optional<AgentJSON> reply;
    agents().handle({"rpc", "reader", toolCall("zizarer_search_files", Object{{"query", "f4"}})},
                    [&](AgentJSON r) { reply = std::move(r); });
    EXPECT_FALSE(reply) << "the search runs on a worker; the thread goes on";
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ((*reply)["id"].int64(), 7);
    EXPECT_EQ((*reply)["result"]["isError"], AgentJSON(false)) << reply->encoded();
    // The query matches letters in order without requiring them to be adjacent, as f14 shows. That
    // gives 4 names ending in 4 below f40, and 10 from f40 to f49.
    AgentJSON page = AgentJSON::decode(*(*(*reply)["result"]["content"].array())[0]["text"].string());
    EXPECT_EQ(page["total"].int64(), 14) << "f4, f14, f24, f34 and f40 to f49, as Find Files finds them";

    // A refusal at the gate answers at once, as a tool error.
    std::optional<AgentJSON> refused;
    agents().handle({"rpc", "reader", toolCall("zizarer_list_folder", Object{})},
                    [&](AgentJSON r) { refused = std::move(r); });
    // No waiting here: the callback must have run before handle() returned, because a call refused
    // for its arguments has no work to hand over.
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["result"]["isError"], AgentJSON(true));

    // The model goes while the drives are still being read.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reading{false};
    agents().setDriveReader([released, &reading] {
        reading = true;
        released.wait();
        return std::vector<diskcore::DriveCapacity>{};
    });
    std::optional<AgentJSON> late;
    agents().handle({"rpc", "reader", toolCall("zizarer_status", Object{})}, [&](AgentJSON r) { late = std::move(r); });
    // Waits until the reader is running and not merely queued, so that the model is destroyed in
    // the middle of its work.
    ASSERT_TRUE(waitUntil([&] { return reading.load(); }));
    EXPECT_FALSE(late);
    // The reader is still blocked here, and it is released further down on this same thread.
    // Destruction must therefore not wait for it, and must answer the open request before it
    // returns, since the next line reads the reply at once.
    m_agents.reset();
    EXPECT_EQ(late, (Object{{"error", "Zizarer closed."}}));
    // The reader uses `reading`, a local of this test, so its job has to end before the test
    // returns. settle() then gives what the job left behind a chance to run with the model already
    // gone.
    release.set_value();
    model().jobs().waitForIdle();
    settle();
}

// The measurement tool on two names of one hard-linked file: both chosen
// release it, one alone leaves it held by the other; the tool answers what
// the measurement itself reports (measure_removal prints the same report)
// and what the window's "Measure selected paths together" is given.
TEST_F(AgentAccess, MeasuringBothNamesOfAHardLinkedFileReleasesIt) {
    const std::string root = temp.make("disk");
    temp.write("disk/a.bin", std::string(200000, 'a'));
    // A second name for the same file, not a copy: the blocks are freed once both names are
    // removed.
    ASSERT_EQ(::link((root + "/a.bin").c_str(), (root + "/b.bin").c_str()), 0);
    struct stat file {};
    ASSERT_EQ(::lstat((root + "/a.bin").c_str(), &file), 0);
    // st_blocks counts units of 512 bytes, so this is the space allocated on disk. It can differ
    // from the 200,000 bytes written, and the report is about allocated space.
    const int64_t blocks = static_cast<int64_t>(file.st_blocks) * 512;
    // Swaps the test's scanner for the standard one, because hard links have to be read from a
    // real disk. This must come before the scan starts.
    services.scan = ExplorerServices::standard().scan;
    model().start(root, std::nullopt, false, false, false);
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
    settle();
    ASSERT_TRUE(model().scan()) << model().progress();
    switchOn();
    const std::string reader = approved("reader", AgentRole::Explorer, {"read"});
    // Drops the two members that depend on when a measurement ran and how long it took. The same
    // removal is measured three times, so these would differ while the rest has to agree.
    auto withoutTimes = [](AgentJSON report) {
        Object members = *report.object();
        members.erase("measuredAt");
        members.erase("elapsed");
        return AgentJSON(std::move(members));
    };
    struct Case {
        const char* what;
        std::vector<std::string> names;
        int64_t frees, heldElsewhere;
    };
    // Choosing both names frees the file's blocks and leaves nothing held. Choosing b.bin alone
    // frees 0, with the same number of blocks reported as held elsewhere by a.bin.
    const Case cases[] = {
        {"both names", {"a.bin", "b.bin"}, blocks, 0},
        {"one name", {"b.bin"}, 0, blocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tool takes node ids of the scan, while the measurement takes paths. Both lists are
        // built from the same names so that they describe one selection.
        AgentJSON::Array ids;
        std::vector<std::string> paths;
        for (const std::string& name : c.names) {
            ids.push_back(nodeAtPath(*model().scan(), root + "/" + name));
            paths.push_back(root + "/" + name);
        }
        AgentJSON answer = call(reader, "zizarer_measure_removal", Object{{"nodeIDs", ids}});
        EXPECT_EQ(answer["total"]["freesBytes"].int64(), c.frees) << answer.encoded();
        EXPECT_EQ(answer["total"]["heldElsewhereBytes"].int64(), c.heldElsewhere) << answer.encoded();
        EXPECT_EQ(answer["nested"], AgentJSON(AgentJSON::Array{}));
        diskcore::CancellationToken never;
        const auto measured = diskcore::RemovalMeasurement::measure(
            paths, {}, diskcore::RemovalMeasurement::kStandardEntryLimit, never);
        // Passes the report through its own encoder and reads the text back, so both sides are
        // compared as the same kind of JSON value.
        auto encoded = [](const diskcore::LiveRemovalReport& report) {
            return AgentJSON::decode(diskcore::json::dump(diskcore::liveremovaljson::encode(report), true));
        };
        EXPECT_EQ(withoutTimes(answer), withoutTimes(encoded(measured)));
        std::optional<diskcore::LiveRemovalReport> window;
        // The callback runs later and writes to `window`, so the test waits for it inside this
        // scope. The ASSERT within the callback ends just the callback; without a value, the wait
        // below is what fails the case.
        ASSERT_TRUE(model().measureRemoval(paths, diskcore::RemovalMeasurement::kStandardEntryLimit, {},
                                           [&](JobOutcome<diskcore::LiveRemovalReport>& outcome) {
                                               window = outcome.value;
                                               ASSERT_TRUE(window) << outcome.errorMessage();
                                           }));
        ASSERT_TRUE(waitUntil([&] { return window.has_value(); }));
        EXPECT_EQ(withoutTimes(encoded(*window)), withoutTimes(answer));
    }
}

TEST(AgentToolResultsPaging, WindowsMatchAStableSortOfEveryMatch) {
    // 5,000 files of seven sizes in one folder, stored in reverse id order,
    // so ties must keep the stored order, not the id order.
    TreeBuilder tree("/data");
    const int64_t folder = tree.folder(0, "folder");
    std::vector<int64_t> files;
    for (int i = 0; i < 5000; ++i) {
        // The factor 37 leaves 2 when divided by 7, so the sizes for i = 0, 1, 2, 3, 4 are 0, 20,
        // 40, 60 and 10. About 714 files share each size, so most pages lie wholly among ties,
        // where the order is easiest to get wrong.
        files.push_back(tree.file(folder, "f" + std::to_string(i) + ".bin", 10 * ((i * 37) % 7)));
    }
    diskcore::SharedScan built = tree.build();
    // The built scan is shared and constant, so a copy is made before its children are reordered.
    diskcore::ScanResult scan = *built;
    std::vector<int64_t> stored(files.rbegin(), files.rend());
    scan.setChildren(folder, stored);
    std::vector<int64_t> expected = stored;
    // A stable sort, largest first, keeps equal sizes in stored order. With the order reversed,
    // the first entry is f4994, the highest number whose size is 60, and not f3.
    std::stable_sort(expected.begin(), expected.end(), [&](int64_t a, int64_t b) {
        return scan.nodes[static_cast<size_t>(a)].allocatedBytes > scan.nodes[static_cast<size_t>(b)].allocatedBytes;
    });
    // The windows cover the first item, pages inside a run of ties, pages ending at 4096, 4097 and
    // 4100, a last page with a single item left, and offsets at and past the end, which must give
    // no items.
    struct Case {
        int64_t offset, limit;
    } cases[] = {{0, 1}, {0, 200}, {13, 50}, {3896, 200}, {3897, 200}, {4090, 10}, {4999, 200}, {5000, 5}, {7000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " limit " + std::to_string(c.limit));
        AgentJSON page = AgentToolResults::scanQuery("zizarer_list_folder", Object{{"nodeID", folder}}, scan, {}, {},
                                                     c.limit, c.offset);
        EXPECT_EQ(page["total"].int64(), 5000);
        EXPECT_EQ(page["offset"].int64(), c.offset);
        std::vector<int64_t> got;
        for (const AgentJSON& item : *page["items"].array()) {
            got.push_back(*item["nodeID"].int64());
        }
        std::vector<int64_t> want;
        // The end is cut to the 5,000 files: offset 4999 with limit 200 yields one entry, and
        // offset 7000 yields none while the total stays 5,000.
        for (int64_t i = c.offset; i < std::min<int64_t>(5000, c.offset + c.limit); ++i) {
            want.push_back(expected[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(got, want);
    }
    // The search collects in node-id order: ties by id.
    AgentJSON search =
        AgentToolResults::scanQuery("zizarer_search_files", Object{{"extension", "bin"}}, scan, {}, {}, 3, 0);
    // The same sizes with ties in id order: the three largest found by the search are f3, f10 and
    // f17, so index 2 is f17. The folder listing of the same scan starts from the other end.
    std::vector<int64_t> byID = files;
    std::stable_sort(byID.begin(), byID.end(), [&](int64_t a, int64_t b) {
        return scan.nodes[static_cast<size_t>(a)].allocatedBytes > scan.nodes[static_cast<size_t>(b)].allocatedBytes;
    });
    EXPECT_EQ((*search["items"].array())[2]["nodeID"].int64(), byID[2]);
}

TEST(AgentPolicyWriter, TheFileHoldsTheNewestSaveAndFailuresAreReported) {
    TempFolder temp;
    const std::string folder = temp.path() + "/agents";
    const std::string file = folder + "/agent-policy.json";
    // Reads the file itself on every use, so the checks are about what reached the disk and not
    // about what the writer holds.
    auto rootsOnDisk = [&] { return AgentPolicy::fromJSON(AgentSecurity::load(file)).approvedRoots; };
    // Atomic because a save's outcome can be reported from the writer's own thread, as the failed
    // save in AFailedSaveSwitchesAccessOffForGood notes.
    std::atomic<int> failures{0};
    auto count = [&](const std::string&) { ++failures; };
    {
        AgentPolicyWriter writer(file);
        AgentPolicy policy;
        // Fifty saves in quick succession. What counts is that the newest one is in the file after
        // flush(), never an older one that finished late.
        for (int i = 0; i < 50; ++i) {
            policy.approvedRoots = {"/root" + std::to_string(i)};
            writer.save(policy, count);
        }
        writer.flush();
        EXPECT_EQ(rootsOnDisk(), (std::vector<std::string>{"/root49"}));
        policy.approvedRoots = {"/last"};
        // No flush() follows; the end of this scope destroys the writer, and that has to write the
        // waiting policy.
        writer.save(policy, count);
    }
    EXPECT_EQ(rootsOnDisk(), (std::vector<std::string>{"/last"})) << "what waited is written before the writer goes";
    EXPECT_EQ(failures.load(), 0);

    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    {
        AgentPolicyWriter writer(file);
        std::string message;
        writer.save(AgentPolicy{}, [&](const std::string& m) { message = m; });
        // The message is a plain string filled by the callback, so the test relies on flush()
        // returning after the callback has run.
        writer.flush();
        EXPECT_FALSE(message.empty()) << "a folder others may read is refused";
    }
    // The folder's mode is put back before the file is read again, so that the read is not
    // affected by the mode that made the save fail.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(rootsOnDisk(), (std::vector<std::string>{"/last"})) << "a failed write leaves the last good file";
}

TEST(AgentProtectedPathsTable, ContainmentAndSystemTrees) {
    // The temporary folder is resolved first, so the link made below is the one link in these
    // paths. The process id keeps test runs at the same time apart.
    const std::string base = std::filesystem::canonical(std::filesystem::temp_directory_path()).string() +
                             "/zz-protected-" + std::to_string(::getpid());
    std::filesystem::create_directories(base + "/real/Documents");
    std::filesystem::create_directories(base + "/real/Pictures");
    // Removes a link left by an earlier run, since creating a link over an existing one fails. It
    // removes the link and not the folder it leads to.
    std::filesystem::remove(base + "/home");
    std::filesystem::create_directory_symlink(base + "/real", base + "/home");
    {
        // The inner scope closes the file, so its contents are written out before forHome() reads
        // it.
        std::ofstream dirs(base + "/user-dirs.dirs");
        // The download folder is set to $HOME/Pictures, an unusual choice, and the Desktop folder
        // is named without being created. Reading the file must cope with both.
        dirs << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                "XDG_DOWNLOAD_DIR=\"$HOME/Pictures\"\n";
    }
    // The home is reached through a link: its entries are written with the
    // link, the candidates come resolved.
    const auto places = AgentProtectedPaths::forHome(base + "/home", "/opt/zizarer/bin", base + "/user-dirs.dirs");
    const std::string real = base + "/real";
    struct Case {
        std::string candidate;
        bool refused;
    };
    // Refusal runs in two directions. A place is refused if it holds something protected, as base
    // holds the home and /opt/zizarer the program's folder. Below a protected place it depends:
    // anything under /etc, /usr or .password-store is refused, but a report inside Documents is
    // allowed while Documents itself is not.
    const Case cases[] = {
        {"/", true},
        {"/Users", true},
        {"/home", true},
        {"/media", true},
        {"/mnt", true},
        {real, true},
        {real + "/Documents", true},
        {real + "/Pictures", true},
        {real + "/Documents/report.txt", false},
        {real + "/.config", true},
        {real + "/.local", true},
        {base, true},
        {"/usr/share/doc/x", true},
        {"/private/etc/hosts", true},
        {"/etc/passwd", true},
        {"/var/lib/x", true},
        {"/opt/zizarer/bin", true},
        {"/opt/zizarer", true},
        {real + "/.password-store/x.gpg", true},
        {"/tmp/scratch/file.bin", false},
        {"/var/tmp/file.bin", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(places.refuses(c.candidate), c.refused) << c.candidate;
    }
    // Reached even when a case fails, because the loop uses EXPECT and not ASSERT.
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace zizarer::test
