// SPDX-License-Identifier: MIT
// What the helper knows about its approval, its answers to the MCP client,
// and the pairing loop that ties both to the owner's decision.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/json/AgentJSON.h"
#include "zizarermcp/Clock.h"
#include "zizarermcp/CredentialStore.h"

namespace zizarermcp {

// Status texts the status tool reports.
namespace status {
inline constexpr const char* kStart = "Open Zizarer and enable AI Agents.";
inline constexpr const char* kStorageUnavailable =
    "Secure credential storage is unavailable. Unlock the keyring, or reconnect with --ephemeral "
    "to approve this "
    "connection without saving a token.";
inline constexpr const char* kUnavailable =
    "Zizarer is unavailable. Open the app and enable AI Agents; no action was retried.";
inline constexpr const char* kWaiting = "Waiting for approval in Zizarer → AI Agents.";
inline constexpr const char* kConnected = "Connected";
inline constexpr const char* kDenied =
    "Native approval was denied. Reconnect only when the owner wants to try again.";
inline constexpr const char* kTimedOut =
    "Native approval timed out after ten minutes. Reconnect to request approval again.";
inline constexpr const char* kRevoked =
    "This session was revoked or is no longer approved. Reconnect to request new native approval.";
inline constexpr const char* kNoPairingThread =
    "The system refused to start the thread that pairs with Zizarer. Close some programs, then "
    "reconnect.";
}  // namespace status

// Tool errors of forwarding and of the unapproved state.
inline constexpr const char* kDisconnectedError =
    "Zizarer disconnected. The call was not retried; check native status before trying again.";
inline constexpr const char* kRevokedError = "Session revoked. Reconnect and approve in Zizarer.";
inline constexpr const char* kApprovalRequiredError =
    "Native approval is required. Read zizarer_status and ask the owner to review the request in "
    "Zizarer.";
inline constexpr const char* kTooLargeError =
    "Agent response exceeds the 1 MiB limit. Use pagination.";

// One per process. response() is called by the request loop, one message at
// a time; the pairing loop runs on a thread of its own, started by the first
// initialize. Fields are guarded by one lock, never held across a socket
// request, a keyring call, a sleep or a write; output lines are written
// whole under a second lock.
class MCPBridge {
public:
    struct Options {
        bool ephemeral = false;
        std::string path;  // the agent socket
    };
    // Sends one socket request and returns the reply (throws on failure).
    using Transport = std::function<agentbridge::AgentJSON(const agentbridge::AgentBridgeRequest&)>;
    // Writes one whole output line (the line feed included).
    using Output = std::function<void(const std::string& line)>;

    // `store` may be null when `ephemeral`; `clock`, `store` must outlive
    // the bridge.
    MCPBridge(Options options, Transport transport, Output output, Clock& clock,
              CredentialStore* store);
    // Ends the pairing loop at its next pass and waits for it.
    ~MCPBridge();
    MCPBridge(const MCPBridge&) = delete;
    MCPBridge& operator=(const MCPBridge&) = delete;

    // Starts the pairing loop once; `client` is kept cut to 100 characters,
    // the loop gets it whole.
    void start(const std::string& client);
    // The answer to one message; null writes nothing. Never throws.
    agentbridge::AgentJSON response(const agentbridge::AgentJSON& message);
    // Writes one message as one line. Null writes nothing; a message that
    // cannot be encoded writes nothing; one over 1 MiB is replaced by the
    // -32603 error for its id (nothing when it has no id).
    void emit(const agentbridge::AgentJSON& message);

    // The saved credential: remove, read, or write `value` (read and remove
    // false). Throws the store's errors.
    std::optional<std::string> credential(bool read, const std::optional<std::string>& value,
                                          bool remove);

    // Observers for tests and the status tool.
    std::string state() const;
    agentbridge::PermissionSet currentPermissions() const;
    bool stopped() const;
    std::string client() const;

private:
    void pairingLoop(std::string client);
    bool pass(const std::string& client, Clock::TimePoint deadline,
              agentbridge::PermissionSet& announced);
    agentbridge::AgentJSON statusObject() const;
    agentbridge::AgentJSON forward(const agentbridge::AgentJSON& message, const std::string& token);
    void announce();
    void setState(const std::string& text, bool stop = false);

    const Options m_options;
    Transport m_transport;
    Output m_output;
    Clock& m_clock;
    CredentialStore* m_store;

    mutable std::mutex m_lock;
    std::mutex m_outputLock;
    std::optional<std::string> m_token;
    std::optional<std::string> m_candidate;
    std::string m_client = "MCP client";
    bool m_started = false;
    bool m_stopped = false;
    bool m_exiting = false;  // the bridge is being destroyed
    std::string m_state = status::kStart;
    agentbridge::PermissionSet m_currentPermissions;
    bool m_firstToolList = true;
    std::thread m_pairing;
};

}  // namespace zizarermcp
