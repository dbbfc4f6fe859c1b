// SPDX-License-Identifier: MIT
// A client waiting for the owner's approval (memory only).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "agentbridge/catalog/AgentRole.h"

namespace zizarer {

struct AgentPairing {
    std::string id;  // UUID, upper-case
    std::string client;
    std::string tokenHash;
    std::chrono::system_clock::time_point createdAt;
    agentbridge::PermissionSet requestedPermissions;
    std::optional<std::string> oauthClientID;
    std::string connection;
};

}  // namespace zizarer
