// SPDX-License-Identifier: MIT
#include "zizarermcp/MCPBridge.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>

#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "agentbridge/text/AgentText.h"
#include "diskcore/foundation/Threads.h"

namespace zizarermcp {

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
using agentbridge::PermissionSet;
namespace AgentMCP = agentbridge::AgentMCP;
namespace AgentSecurity = agentbridge::AgentSecurity;

// Answers MCP messages from what the pairing thread has learned so far. An initialize starts that
// thread. For later messages response copies the token and permissions under m_lock, then either
// forwards a tool call through the transport or lets the responder answer locally. Answers and the
// pairing thread's announcements both leave through emit, which has its own lock so that slow
// output does not hold up the shared state.
MCPBridge::MCPBridge(Options options, Transport transport, Output output, Clock& clock,
                     CredentialStore* store)
    : m_options(std::move(options)),
      m_transport(std::move(transport)),
      m_output(std::move(output)),
      m_clock(clock),
      m_store(store) {}

// The lock is released before the join because the loop takes it in each pass; joining while
// holding it would deadlock. The join can last as long as the loop's current sleep or request.
MCPBridge::~MCPBridge() {
    {
        std::lock_guard guard(m_lock);
        m_exiting = true;
    }
    if (m_pairing.joinable()) {
        m_pairing.join();
    }
}

void MCPBridge::start(const std::string& client) {
    {
        std::lock_guard guard(m_lock);
        if (m_started) {
            return;
        }
        m_started = true;
        // Set before the thread starts, because the loop's first keyring read derives its account
        // from m_client.
        m_client = agentbridge::AgentText::firstCharacters(client, 100);
    }
    // The lambda captures a copy of the name, so the thread does not depend on the caller's
    // string.
    auto pairing = diskcore::tryStartThread("zz.mcp.pair", [this, client] { pairingLoop(client); });
    if (!pairing) {
        // A later initialize asks again.
        std::lock_guard guard(m_lock);
        m_started = false;
        m_state = status::kNoPairingThread;
        return;
    }
    m_pairing = std::move(*pairing);
}

std::string MCPBridge::state() const {
    std::lock_guard guard(m_lock);
    return m_state;
}

PermissionSet MCPBridge::currentPermissions() const {
    std::lock_guard guard(m_lock);
    return m_currentPermissions;
}

bool MCPBridge::stopped() const {
    std::lock_guard guard(m_lock);
    return m_stopped;
}

std::string MCPBridge::client() const {
    std::lock_guard guard(m_lock);
    return m_client;
}

void MCPBridge::setState(const std::string& text, bool stop) {
    std::lock_guard guard(m_lock);
    m_state = text;
    if (stop) {
        m_stopped = true;
    }
}

AgentJSON MCPBridge::statusObject() const {
    std::lock_guard guard(m_lock);
    // "approved" follows the token, not the state text: while the application cannot be reached, a
    // kept token still reports true beside the unavailable text.
    return AgentJSON::Object{
        {"connection", m_state},
        {"approved", m_token.has_value()},
        {"nextStep", "Open Zizarer → AI Agents to enable access and review the client request."}};
}

AgentJSON MCPBridge::response(const AgentJSON& message) {
    if (!AgentMCP::hasValidId(message)) {
        // Neither answered nor forwarded with that id: the responder's
        // invalid request.
        return AgentMCP::respond(message, {}, {});
    }
    const std::string* method = message["method"].string();
    const AgentJSON& id = message["id"];
    if (method && *method == "initialize") {
        const std::string* name = message["params"]["clientInfo"]["name"].string();
        start(name ? *name : "MCP client");
        return AgentMCP::handshake(id);
    }
    if (method && *method == "tools/list") {
        bool first;
        std::string lower;
        {
            std::lock_guard guard(m_lock);
            // Used up by the first tools/list whatever the client's name, so later lists do not
            // wait.
            first = std::exchange(m_firstToolList, false);
            lower = m_client;
        }
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // "Claude Desktop" matches and waits; "claude-code" contains "code" and is answered at
        // once.
        if (first && lower.find("claude") != std::string::npos &&
            lower.find("code") == std::string::npos) {
            // Claude Desktop reads the tool list once; give the owner a moment
            // to approve so it sees the granted tools.
            auto deadline = m_clock.now() + std::chrono::seconds(45);
            // The lock is held for the check only, so the pairing loop can publish permissions
            // between the 250 ms sleeps. A stopped pairing or the bridge's end also cuts the wait
            // short.
            while (m_clock.now() < deadline) {
                {
                    std::lock_guard guard(m_lock);
                    if (!m_currentPermissions.empty() || m_stopped || m_exiting) {
                        break;
                    }
                }
                m_clock.sleepFor(std::chrono::milliseconds(250));
            }
        }
    }
    PermissionSet permissions;
    std::optional<std::string> token;
    {
        // One lock for both copies, so permissions and token belong to the same moment. The
        // request below then runs without the lock.
        std::lock_guard guard(m_lock);
        permissions = m_currentPermissions;
        token = m_token;
    }
    // With a token, each tools/call goes to the application, zizarer_status included; the local
    // status answer below serves only the time without one.
    if (method && *method == "tools/call" && token) {
        return forward(message, *token);
    }
    return AgentMCP::respond(message, permissions,
                             [this](const std::string& name, const AgentJSON&) -> AgentJSON {
                                 if (name == "zizarer_status") {
                                     return statusObject();
                                 }
                                 throw AgentSecurity::failure(kApprovalRequiredError);
                             });
}

AgentJSON MCPBridge::forward(const AgentJSON& message, const std::string& token) {
    const AgentJSON& id = message["id"];
    auto toolError = [&](const std::string& text) {
        return AgentMCP::result(id, AgentMCP::toolResult(AgentJSON::Object{{"error", text}}, true));
    };
    AgentJSON reply;
    try {
        // Sent once. An exception does not tell whether the application already acted on the call,
        // so it becomes an error and not a second attempt.
        reply = m_transport(AgentBridgeRequest("rpc", token, message));
    } catch (const std::exception&) {
        return toolError(kDisconnectedError);
    }
    // Only this call fails here. The token and permissions stay until the pairing loop's own
    // session check gets the same state and clears them.
    if (const std::string* state = reply["state"].string(); state && *state == "unauthorized") {
        return toolError(kRevokedError);
    }
    // Anything but a JSON-RPC answer (such as {"error":"Agent access is
    // off."}) would leave the client waiting: answer it as a tool error.
    const std::string* version = reply["jsonrpc"].string();
    bool answer = reply.object() && version && *version == "2.0" &&
                  (reply.object()->count("result") || reply.object()->count("error"));
    if (!answer) {
        // A string error keeps its text in the tool error; an error of another type, or none,
        // falls back to the disconnected text.
        const std::string* error = reply["error"].string();
        return toolError(error ? *error : kDisconnectedError);
    }
    // The client's id as the client wrote it, not as the socket's reply
    // decoded it.
    AgentJSON::Object members = *reply.object();
    members["id"] = id.asWritten();
    return members;
}

void MCPBridge::emit(const AgentJSON& message) {
    if (message.isNull()) {
        return;
    }
    std::string text;
    try {
        text = message.encoded();
    } catch (const std::exception&) {
        return;
    }
    // Measured before the line feed is added, so a line of exactly the limit still goes out.
    if (text.size() > agentbridge::AgentSocketClient::maximumMessageBytes) {
        const AgentJSON::Object* members = message.object();
        if (!members || !members->count("id")) {
            return;
        }
        text = AgentMCP::error(message["id"], -32603, kTooLargeError).text();
        if (text.size() > agentbridge::AgentSocketClient::maximumMessageBytes) {
            return;  // an id that alone is too large
        }
    }
    text.push_back('\n');
    // The request loop and the pairing thread both write here; the lock keeps their lines from
    // mixing. Encoding is already done, so it covers the write alone.
    std::lock_guard guard(m_outputLock);
    m_output(text);
}

void MCPBridge::announce() {
    emit(AgentJSON::Object{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
}

// Remove wins over read, and read over value; with none of them given the call changes nothing.
std::optional<std::string> MCPBridge::credential(bool read, const std::optional<std::string>& value,
                                                 bool remove) {
    std::string client;
    {
        std::lock_guard guard(m_lock);
        client = m_client;
    }
    // The account uses the name as cut by start, joined as in "MCP client|/run/a.sock" before
    // hashing. Another client name or socket path therefore gives another saved item, and changing
    // this format would orphan the existing ones.
    std::string account = AgentSecurity::hash(client + "|" + m_options.path);
    if (!m_store) {
        throw AgentSecurity::failure("The keyring is unavailable.");
    }
    if (remove) {
        m_store->remove(account);
        return std::nullopt;
    }
    if (read) {
        return m_store->read(account);
    }
    if (value) {
        m_store->write(account, *value);
    }
    return std::nullopt;
}

}  // namespace zizarermcp
