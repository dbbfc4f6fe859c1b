// SPDX-License-Identifier: MIT
// The saved credential in a real Secret Service: a private session bus with
// gnome-keyring-daemon, started per test (each test runs in its own process,
// so libsecret's connection is never shared between buses).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "AgentDevHost.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "support/Keyring.h"
#include "zizarermcp/SecretServiceStore.h"

using agentbridge::AgentDevHost;
using agentbridge::AgentJSON;
using agentbridge::AgentRole;
using zizarermcp::SecretServiceStore;
using zizarermcp::testing::PrivateBus;
using zizarermcp::testing::Process;
using namespace std::chrono_literals;

namespace {

// Turns the outcome of an action into a string that a test can compare exactly. Only
// diskcore::EngineError is caught, so an exception of another type passes through and fails the
// test. A normal return gives "no error", which differs from the failure messages the tests
// expect.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const diskcore::EngineError& error) {
        return error.message();
    }
    return "no error";
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would run on.
#define REQUIRE_BUS(bus)                                         \
    if (!(bus).available()) {                                    \
        GTEST_SKIP() << "no Secret Service: " << (bus).reason(); \
    }

// Waits before reading, because errorText() takes only what is already in the pipe and could
// return a partial message while the child still runs. The exit status is dropped; callers judge
// by the message.
std::string forget(const std::vector<std::string>& environment) {
    Process helper({ZIZARER_MCP_PROGRAM, "--forget"}, environment);
    helper.wait();
    return helper.errorText();
}

// Compared with the whole of standard error, line feed included, so a single extra line from the
// helper fails the test.
const std::string kForgotten =
    "Saved Zizarer helper credentials forgotten. Revoke native sessions in Zizarer to invalidate "
    "access.\n";
const std::string kNotForgotten = "The keyring is unavailable; credentials were not forgotten.\n";

// Works on the bus named by this process's DBUS_SESSION_BUS_ADDRESS, so the caller sets that
// first. A failed ASSERT here returns from this function only; the calling test goes on.
void lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // The list only borrows the collection. g_list_free releases the list nodes, and the
    // collection stays valid for the check below until its own unref.
    GList* objects = g_list_append(nullptr, collection);
    // The returned count is not used; whether the lock worked is judged by the state of the
    // collection afterwards.
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    ASSERT_TRUE(secret_collection_get_locked(collection));
    g_object_unref(collection);
    g_object_unref(service);
}

}  // namespace

TEST(SecretService, RoundTripTwoAccountsAndForget) {
    PrivateBus bus(true);
    REQUIRE_BUS(bus);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // The bus address is set before the store is first used, since libsecret connects to the bus
    // that the variable names. In the other order the items could land in the keyring of the
    // user's own session.
    SecretServiceStore store;
    // The two accounts differ only in the client name and share the socket path, so mixing them up
    // would show in the reads below.
    std::string a = agentbridge::AgentSecurity::hash("client A|/run/a.sock");
    std::string b = agentbridge::AgentSecurity::hash("client B|/run/a.sock");
    std::string tokenA = agentbridge::AgentSecurity::randomToken();
    std::string tokenB = agentbridge::AgentSecurity::randomToken();
    // An account without an item gives nullopt and does not throw, which keeps "nothing saved"
    // apart from "keyring unavailable".
    EXPECT_EQ(store.read(a), std::nullopt);
    store.write(a, tokenA);
    store.write(b, tokenB);
    EXPECT_EQ(store.read(a), tokenA);
    EXPECT_EQ(store.read(b), tokenB);
    std::string replaced = agentbridge::AgentSecurity::randomToken();
    // A second write to the same account must replace the first token; the read has to return the
    // new one.
    store.write(a, replaced);
    EXPECT_EQ(store.read(a), replaced);
    store.remove(a);
    EXPECT_EQ(store.read(a), std::nullopt);
    EXPECT_EQ(store.read(b), tokenB);

    // An item that is not a token is a read failure, not an absent item.
    store.write(a, "short");
    // The write of "short" succeeds, so the check sits on the reading side. The text has 5
    // characters, while the saved token measured in the next test has 43.
    EXPECT_EQ(failureOf([&] { store.read(a); }), "The keyring is unavailable.");

    // --forget in another process takes every item of the helper.
    EXPECT_EQ(forget(bus.environment()), kForgotten);
    // Account a held the malformed item, so nullopt here shows that it was deleted and not merely
    // unreadable. It also shows that this store sees a change made by another process.
    EXPECT_EQ(store.read(a), std::nullopt);
    EXPECT_EQ(store.read(b), std::nullopt);
}

TEST(SecretService, HelperSavesItsApprovalAndResumesWithIt) {
    PrivateBus bus(true);
    REQUIRE_BUS(bus);
    agentbridge::testing::TempFolder temp;
    std::string socket = temp / "zizarer/agent.sock";
    AgentDevHost host;
    std::atomic<int> pairings{0};
    // The observer and the automatic approval are in place before start(), so the first connection
    // already finds them. The counter is atomic, which keeps it correct if the host calls the
    // observer on another thread.
    host.setPairingObserver([&](int, const std::string&) { ++pairings; });
    host.setAutoApprove(AgentRole::Explorer);
    host.start(socket);
    std::vector<std::string> environment = bus.environment();
    // Turns off the leak check that an AddressSanitizer build makes at exit; other builds ignore
    // the variable.
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Keyring Client"}}})"
        "\n";
    const std::string notification =
        R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
    // Both runs share one host, one keyring, one client name and one socket path. The first has
    // nothing saved and must pair; the second must get equally far without pairing.
    for (int run = 0; run < 2; ++run) {
        Process helper({ZIZARER_MCP_PROGRAM, "--socket", socket}, environment);
        helper.write(initialize);
        ASSERT_TRUE(helper.readLine());
        // The first line answers initialize and is only required to exist. A timeout gives
        // nullopt, which fails this comparison too.
        EXPECT_EQ(helper.readLine(), notification) << "run " << run;
        // End of input is what lets the helper finish by itself; without it wait() would run to
        // its limit and kill the child.
        helper.closeInput();
        helper.wait();
    }
    EXPECT_EQ(pairings.load(), 1);  // the second run resumed with the saved token

    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    SecretServiceStore store;
    // Rebuilds the account key as the helper forms it: the client name from initialize, a bar and
    // the socket path, hashed. A missing item becomes an empty string of size 0, so the check
    // fails without an exception.
    std::string account = agentbridge::AgentSecurity::hash("Keyring Client|" + socket);
    EXPECT_EQ(store.read(account).value_or("").size(), 43u);
}

TEST(SecretService, LockedCollectionIsAFailureNeverAPrompt) {
    PrivateBus bus(true);
    REQUIRE_BUS(bus);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    SecretServiceStore store;
    std::string account = agentbridge::AgentSecurity::hash("locked|/x");
    // Saved while the collection is still unlocked. With an item in place, the failing read below
    // is caused by the lock and not by a missing entry.
    store.write(account, agentbridge::AgentSecurity::randomToken());
    lockDefaultCollection();
    EXPECT_EQ(failureOf([&] { store.read(account); }), "The keyring is unavailable.");
    EXPECT_EQ(failureOf([&] { store.write(account, agentbridge::AgentSecurity::randomToken()); }),
              "Cannot save the approval in the keyring.");
    EXPECT_FALSE(store.forgetAll());
    EXPECT_EQ(forget(bus.environment()), kNotForgotten);
}

// The bus itself runs, but nothing on it owns the Secret Service name. Even the read of an unknown
// account must then fail and not report an absent item.
TEST(SecretService, NoSecretServiceOnTheBus) {
    PrivateBus bus(false);
    REQUIRE_BUS(bus);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    SecretServiceStore store;
    EXPECT_EQ(failureOf([&] { store.read("x"); }), "The keyring is unavailable.");
    EXPECT_EQ(forget(bus.environment()), kNotForgotten);

    // Without a pairing possible, the helper's status says why.
    agentbridge::testing::TempFolder temp;
    // No host listens on this socket path, so the helper cannot reach one and has to explain
    // itself through its status.
    Process helper({ZIZARER_MCP_PROGRAM, "--socket", temp / "zizarer/agent.sock"},
                   {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "ASAN_OPTIONS=detect_leaks=0"});
    helper.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                 "\n");
    ASSERT_TRUE(helper.readLine());
    std::string status;
    // The status may first ask to open Zizarer and change later, so it is polled up to 100 times
    // with 50 ms between, about 5 seconds of sleeping. Any other text ends the loop, and the exact
    // comparison below decides.
    for (int i = 0; i < 100; ++i) {
        helper.write(
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"zizarer_status"}})"
            "\n");
        AgentJSON reply = AgentJSON::decode(*helper.readLine());
        // The tool result is JSON inside JSON: the text of the first content entry is a string
        // that must be decoded again to reach "connection".
        status = *AgentJSON::decode(
                      *reply["result"]["content"].array()->at(0)["text"].string())["connection"]
                      .string();
        if (status != "Open Zizarer and enable AI Agents.") {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status,
              "Secure credential storage is unavailable. Unlock the keyring, or reconnect with "
              "--ephemeral to "
              "approve this connection without saving a token.");
}

// Process removes a variable given as "NAME=", so the child has no bus address and must derive it
// from XDG_RUNTIME_DIR. The success message proves that it reached this keyring.
TEST(SecretService, BusIsFoundInTheRuntimeFolderWhenTheEnvironmentHasNone) {
    PrivateBus bus(true);
    REQUIRE_BUS(bus);
    // The bus socket is <folder>/bus, and the folder is a private one.
    EXPECT_EQ(forget({"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + bus.folder()}), kForgotten);
}

TEST(SecretService, EphemeralHelperOpensNoBus) {
    // A listener where the session bus would be counts every connection.
    agentbridge::testing::TempFolder runtime;
    std::string busPath = runtime / "bus";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = agentbridge::AgentSocketClient::address(busPath);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address.address), address.length),
              0);
    // The listener must exist before a helper starts. The kernel completes connections into the
    // backlog without an accept, so an attempt leaves a trace here, whereas without a listener it
    // would just be refused.
    ASSERT_EQ(::listen(listener, 8), 0);

    std::string socket = runtime / "zizarer/agent.sock";
    AgentDevHost host;
    host.setAutoApprove(AgentRole::Explorer);
    host.start(socket);
    // Covers both ways to find a bus: the explicit address, and the runtime folder once the
    // address variable is removed.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=unix:path=" + busPath},
          std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=",
                                   "XDG_RUNTIME_DIR=" + runtime.path()}}) {
        std::vector<std::string> env = environment;
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        Process helper({ZIZARER_MCP_PROGRAM, "--ephemeral", "--socket", socket}, env);
        helper.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                     "\n");
        ASSERT_TRUE(helper.readLine());
        EXPECT_EQ(helper.readLine(),
                  R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
        helper.closeInput();
        // Status 0 means the helper ended by itself after its input closed; a killed child would
        // give -1.
        EXPECT_EQ(helper.wait(), 0);
    }
    // Nothing ever connected to the bus.
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    // With the listener non-blocking, an empty queue makes accept fail at once instead of hanging.
    // A helper that had connected and already exited would still be in the queue.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    ::close(listener);
}
