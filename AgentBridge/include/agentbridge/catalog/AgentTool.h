// SPDX-License-Identifier: MIT
// The tools an agent can call, with their input schemas.
#pragma once

#include <string>
#include <vector>

#include "agentbridge/json/AgentJSON.h"

namespace agentbridge {

// One MCP tool: its name, the description the agent reads, the one
// permission it needs, the JSON schema of each argument and the required
// argument names in order.
struct AgentTool {
    std::string name;
    std::string description;
    std::string permission;
    AgentJSON::Object properties;
    std::vector<std::string> required;

    // The MCP descriptor: name, description, inputSchema {type "object",
    // properties, required, additionalProperties false} and annotations
    // {readOnlyHint = permission is "read", destructiveHint false,
    // openWorldHint false}.
    AgentJSON json() const;

    // The 18 tools in listing order. Built once, on first use, by any
    // thread; shared read-only afterwards.
    static const std::vector<AgentTool>& catalog();
};

}  // namespace agentbridge
