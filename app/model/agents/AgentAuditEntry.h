// SPDX-License-Identifier: MIT
// One line of the agents' audit trail.
#pragma once

#include <chrono>
#include <string>

#include "agentbridge/json/AgentJSON.h"

namespace zizarer {

struct AgentAuditEntry {
    std::string id;  // UUID, upper-case
    std::chrono::system_clock::time_point at;
    std::string session;
    std::string action;
    bool blocked = false;

    agentbridge::AgentJSON json() const;
    static AgentAuditEntry fromJSON(const agentbridge::AgentJSON& value);
};

}  // namespace zizarer
