// SPDX-License-Identifier: MIT
// A client waiting for the owner's approval (memory only).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "agentbridge/catalog/AgentRole.h"
#include "diskcore/monitoring/RuntimeProcess.h"

namespace zizarer {

struct AgentPairing {
    std::string id;  // UUID, upper-case
    std::string client;
    std::string tokenHash;
    std::chrono::system_clock::time_point createdAt;
    agentbridge::PermissionSet requestedPermissions;
    std::optional<std::string> oauthClientID;
    std::string connection;
    // The client's process when it asked over the per-user socket (pid and
    // start time), so a request whose client has exited can be told apart.
    std::optional<diskcore::RuntimeProcessIdentity> clientProcess;
    // Its client has exited: shown so, then removed (see
    // AgentAccessModel::checkPairingClients).
    bool clientGone = false;
};

}  // namespace zizarer
