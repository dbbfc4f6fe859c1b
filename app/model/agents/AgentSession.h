// SPDX-License-Identifier: MIT
// One approved AI client, as kept in agent-policy.json.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/json/AgentJSON.h"

namespace zizarer {

struct AgentSession {
    using Date = std::chrono::system_clock::time_point;

    std::string id;  // UUID, upper-case
    std::string name;
    std::string tokenHash;
    agentbridge::AgentRole role = agentbridge::AgentRole::Explorer;
    agentbridge::PermissionSet requestedPermissions;
    Date approvedAt;
    std::optional<Date> revokedAt;
    std::optional<std::string> lastAction;
    std::optional<Date> lastActionAt;
    int64_t blocked = 0;
    std::optional<std::string> oauthClientID;
    std::optional<std::string> connection;

    // Requested ∩ the role's permissions; empty once revoked.
    agentbridge::PermissionSet permissions() const;
    bool isActive() const { return !revokedAt.has_value(); }

    agentbridge::AgentJSON json() const;
    // Throws diskcore::EngineError("JSONDecoder", 1, …).
    static AgentSession fromJSON(const agentbridge::AgentJSON& value);
};

}  // namespace zizarer
