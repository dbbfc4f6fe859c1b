// SPDX-License-Identifier: MIT
// The MCP dispatcher: one JSON-RPC 2.0 message in, one reply out.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/json/AgentJSON.h"

// Stateless; every function may run on any thread, several at once. Nothing
// here touches a file or runs a tool: tools/call goes to the caller's
// closure.
namespace agentbridge::AgentMCP {

inline constexpr std::string_view protocolVersion = "2025-06-18";
inline constexpr std::string_view kServerName = "zizarer";
inline constexpr std::string_view kServerVersion = "1.0.0";
inline constexpr std::string_view kSkillURIPrefix = "skill://zizarer/";
// The instructions sent in the handshake.
extern const std::string_view instructions;

// Runs one tool: (tool name, arguments object) → the tool's result. A throw
// (any std::exception but InvalidParams) becomes a tool result with
// "isError": true and the text {"error": what()}.
using ToolCall = std::function<AgentJSON(const std::string& name, const AgentJSON& arguments)>;

// Thrown by a ToolCall for a call the request itself gets wrong (an unknown
// tool, an argument of the wrong type or out of range): the reply is the
// JSON-RPC error -32602 with what() as its message, not a tool result.
class InvalidParams : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether `request` carries an id JSON-RPC allows: none, null, a string or
// a number. An object, an array or a Boolean is never echoed back.
bool hasValidId(const AgentJSON& request);

// The reply to `request`, or null for the two notifications that get none
// (notifications/initialized, notifications/cancelled). Never throws for a
// bad request: every problem is an error reply (-32600 invalid request, also
// with "id": null for an id that hasValidId refuses,
// -32601 unknown method, -32602 for tools/call without a name, for a call
// refused with InvalidParams and for unavailable resources or prompts). Batches (arrays) are invalid requests.
// `call` runs at most once, only for tools/call, with the caller's
// thread; the permissions gate only the listings, resources and prompts.
AgentJSON respond(const AgentJSON& request, const PermissionSet& permissions, const ToolCall& call);

// {"jsonrpc":"2.0","id":id,"result":result}, the id written as it was read
// (AgentJSON::asWritten), in this function and the next.
AgentJSON result(const AgentJSON& id, AgentJSON result);
// {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}
AgentJSON error(const AgentJSON& id, int code, std::string_view message);
// {"content":[{"type":"text","text":value.text()}],"isError":isError}
AgentJSON toolResult(const AgentJSON& value, bool isError);
// The result envelope of initialize.
AgentJSON handshake(const AgentJSON& id);
// The procedure text of "free-up-space" or "investigate-growth" (exact
// match); nothing for any other name.
std::optional<std::string_view> skill(std::string_view name);

}  // namespace agentbridge::AgentMCP
