// SPDX-License-Identifier: MIT
// One registered HTTP MCP client, as the policy file keeps it.
#pragma once

#include <string>
#include <vector>

#include "agentbridge/json/AgentJSON.h"
#include "diskcore/foundation/Date.h"

namespace agentbridge {

struct AgentOAuthRegistration {
    std::string clientID;                   // a random token, 43 characters
    std::string clientName;                 // at most 100 characters
    std::vector<std::string> redirectURIs;  // 1 to 8, in the client's order
    diskcore::Date registeredAt;

    // {"clientID", "clientName", "redirectURIs", "registeredAt" (seconds since
    // 2001-01-01 UTC)}.
    AgentJSON json() const;
    // The record of `value`; all four keys are required, other keys are
    // ignored. Throws diskcore::EngineError("JSONDecoder", 1, …) for a
    // missing key or a wrong type.
    static AgentOAuthRegistration fromJSON(const AgentJSON& value);

    friend bool operator==(const AgentOAuthRegistration&, const AgentOAuthRegistration&) = default;
};

}  // namespace agentbridge
