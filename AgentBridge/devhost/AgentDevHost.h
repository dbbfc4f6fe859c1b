// SPDX-License-Identifier: MIT
// A headless host of the agent socket for development and tests: the real
// socket server, an in-memory stand-in for the application's pairing and
// session replies, a fake tool executor and the owner's commands.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/json/AgentJSON.h"
#include "agentbridge/socket/AgentSocketServer.h"

namespace agentbridge {

// Pairings and sessions share one number sequence: "approve N" turns
// pairing N into session N. Everything is in memory and thread-safe; the
// socket handler and the owner's commands may run at once.
class AgentDevHost {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Called (outside the lock) for every new pairing with its number and
    // client name; the program prints it.
    using PairingObserver = std::function<void(int number, const std::string& client)>;

    explicit AgentDevHost(Clock clock = [] { return std::chrono::system_clock::now(); });

    void start(const std::string& path);
    void stop();

    // Approve every new pairing at once with this role.
    void setAutoApprove(std::optional<AgentRole> role);
    void setPairingObserver(PairingObserver observer);
    // Off: every request gets {"error":"Agent access is off."}.
    void setEnabled(bool enabled);

    // The reply to one socket request.
    AgentJSON handle(const AgentBridgeRequest& request);

    // Owner operations; false when the number names no such pairing or
    // session (or it is revoked, for setRole).
    bool approve(int number, AgentRole role);
    bool deny(int number);
    bool revoke(int number);
    bool setRole(int number, AgentRole role);
    // One line per waiting pairing and per session.
    std::vector<std::string> list() const;

    // One owner command line ("list", "approve N ROLE", "deny N",
    // "revoke N", "role N ROLE", "on", "off"); returns the text to print,
    // ending in a line feed. New verbs register with addCommand.
    std::string command(const std::string& line);
    using Command = std::function<std::string(const std::vector<std::string>& words)>;
    void addCommand(const std::string& verb, Command command);

    // The owner's decision on the client whose token has this digest, as the
    // HTTP front end asks it: "approved" (a live session), "revoked",
    // "denied", or "pending" for anything else.
    std::string tokenState(const std::string& tokenHash) const;
    // The permissions of that client's live session; empty without one.
    PermissionSet grantedPermissions(const std::string& tokenHash) const;

private:
    struct Pairing {
        int number;
        std::string client;
        std::string tokenHash;
        std::vector<std::string> requested;
        std::chrono::system_clock::time_point createdAt;
    };
    struct Session {
        int number;
        std::string name;
        std::string tokenHash;
        AgentRole role;
        std::vector<std::string> requested;
        bool revoked = false;
        PermissionSet permissions() const;
    };

    AgentJSON pair(const AgentJSON& payload);
    const Session* sessionFor(const std::optional<std::string>& token) const;
    AgentJSON execute(const std::string& name, const AgentJSON& arguments,
                      const PermissionSet& permissions);
    bool approveLocked(int number, AgentRole role);

    Clock m_clock;
    mutable std::mutex m_lock;
    bool m_enabled = true;
    std::optional<AgentRole> m_autoApprove;
    PairingObserver m_observer;
    int m_next = 1;
    std::vector<Pairing> m_pairings;
    std::vector<Session> m_sessions;
    std::set<std::string> m_denied;
    std::map<std::string, Command> m_commands;
    AgentSocketServer m_server;
};

}  // namespace agentbridge
