// SPDX-License-Identifier: MIT
// The tools an agent can call, with their input schemas.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

    // Why `arguments` (an object) do not fit this tool's schema, naming the
    // first argument, in name order, whose value has the wrong type or is
    // out of range: "Invalid arguments for tool NAME: \"limit\" must be an
    // integer from 1 to 200." Nothing when every declared argument present
    // fits; undeclared and missing arguments are not looked at here.
    // Integers are numbers without a fraction within their bounds, string
    // lengths count Unicode code points, arrays check their length and their
    // items; a repeated item is not refused (the tools take it once).
    std::optional<std::string> argumentError(const AgentJSON& arguments) const;

    // The catalogue's tool of that name, or null.
    static const AgentTool* find(std::string_view name);

    // The 18 tools in listing order. Built once, on first use, by any
    // thread; shared read-only afterwards.
    static const std::vector<AgentTool>& catalog();
};

}  // namespace agentbridge
