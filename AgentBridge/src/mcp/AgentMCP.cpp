// SPDX-License-Identifier: MIT
#include "agentbridge/mcp/AgentMCP.h"

#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "agentbridge/catalog/AgentProcedures.h"
#include "agentbridge/catalog/AgentTool.h"
#include "diskcore/foundation/Error.h"

namespace agentbridge::AgentMCP {

// Answers one JSON-RPC request of the Model Context Protocol at a time. respond() checks the
// envelope, then picks a handler by method name, and the handlers wrap what they produce with
// result() or error(), which echo the request's id. Permissions decide what the tool, resource and
// prompt listings show and whether a procedure can be read. A tool call goes to the caller's
// ToolCall, and what that throws becomes either a protocol error or a failed tool result. The one
// piece of shared mutable state is the cache of tool listings, held under a mutex.
const std::string_view instructions =
    "Use Zizarer for local storage scans, large files, growth, caches and duplicates. Start with "
    "zizarer_status. "
    "Read free-up-space or investigate-growth before recommendations. Native approval is "
    "mandatory; removal tools "
    "only request review. Metadata stays on this computer until your client reads it.";

namespace {

using Object = AgentJSON::Object;
using Array = AgentJSON::Array;

// Both listings are built from these names, while reading goes through skill(). A name added here
// needs a branch there too, or it would be listed and then refused.
constexpr std::string_view kSkillNames[] = {AgentProcedures::kCleanupName,
                                            AgentProcedures::kGrowthName};

bool canRead(const PermissionSet& permissions) {
    return permissions.count(permission::kRead) > 0;
}

// The listing of the tools that `permissions` grant, made once for each set
// of tools listed (a handful: the permissions are few) and shared by every
// answer since, its text written once.
AgentJSON listedTools(const PermissionSet& permissions) {
    const auto& catalog = AgentTool::catalog();
    std::vector<bool> listed(catalog.size());
    for (size_t i = 0; i < catalog.size(); ++i) {
        // zizarer_status is listed whatever the permissions, since the instructions tell clients
        // to start with it. The flags follow catalog order and form the cache key, so two
        // permission sets that reveal the same tools share one entry.
        listed[i] = catalog[i].name == "zizarer_status" || permissions.count(catalog[i].permission);
    }
    static std::mutex lock;
    static std::map<std::vector<bool>, AgentJSON> made;
    // Held while a missing listing is built, so two threads cannot build the same one, and until
    // the return value has been made from the map entry.
    std::lock_guard guard(lock);
    auto it = made.find(listed);
    if (it == made.end()) {
        Array tools;
        for (size_t i = 0; i < catalog.size(); ++i) {
            if (listed[i]) {
                tools.push_back(catalog[i].json());
            }
        }
        it = made.emplace(listed, AgentJSON::withTextKept(std::move(tools))).first;
    }
    return it->second;
}

AgentJSON toolsList(const AgentJSON& id, const PermissionSet& permissions) {
    return result(id, Object{{"tools", listedTools(permissions)}});
}

// Separates two kinds of failure. A call that is itself malformed gets a JSON-RPC error, while a
// tool that ran and failed gets an ordinary result with isError set, whose text the client can
// read.
AgentJSON toolsCall(const AgentJSON& id, const AgentJSON& request, const ToolCall& call) {
    const AgentJSON& params = request["params"];
    const std::string* name = params["name"].string();
    if (!params.object() || !name) {
        return error(id, -32602, "Tool name is required.");
    }
    const AgentJSON& given = params["arguments"];
    // Absent or non-object arguments become an empty object, so `call` is always handed an object:
    // an "arguments" of [1] arrives as {}.
    AgentJSON arguments = given.object() ? given : AgentJSON(Object{});
    try {
        // Handlers are tried in order, so the specific types have to stay ahead of std::exception.
        // The call runs inside the try because its exceptions are what choose the form of the
        // answer.
        return result(id, toolResult(call(*name, arguments), false));
    } catch (const InvalidParams& refusal) {
        return error(id, -32602, refusal.what());
    } catch (const diskcore::EngineError& failure) {
        return result(id, toolResult(Object{{"error", failure.message()}}, true));
    } catch (const std::exception& failure) {
        return result(id, toolResult(Object{{"error", failure.what()}}, true));
    }
}

AgentJSON resourcesList(const AgentJSON& id, const PermissionSet& permissions) {
    Array resources;
    // Without the read permission the answer is a successful empty list, not an error.
    if (canRead(permissions)) {
        for (std::string_view name : kSkillNames) {
            resources.push_back(Object{{"uri", std::string(kSkillURIPrefix) + std::string(name)},
                                       {"name", name},
                                       {"mimeType", "text/plain"}});
        }
    }
    return result(id, Object{{"resources", std::move(resources)}});
}

AgentJSON resourcesRead(const AgentJSON& id, const AgentJSON& request,
                        const PermissionSet& permissions) {
    const AgentJSON& params = request["params"];
    const std::string* uri = params["uri"].string();
    if (canRead(permissions) && params.object() && uri) {
        std::string name;
        for (size_t i = 0; i < uri->size();) {
            if (uri->compare(i, kSkillURIPrefix.size(), kSkillURIPrefix) == 0) {
                i += kSkillURIPrefix.size();
            } else {
                name.push_back((*uri)[i++]);
            }
        }
        if (auto text = skill(name)) {
            // The contents carry the URI just as the client sent it, so the client can match the
            // answer to its request.
            return result(id, Object{{"contents", Array{Object{{"uri", *uri},
                                                               {"mimeType", "text/plain"},
                                                               {"text", *text}}}}});
        }
    }
    // A missing permission, malformed params and an unknown name all end here with the same
    // answer, so the client cannot tell them apart.
    return error(id, -32602, "Unknown or unavailable resource.");
}

AgentJSON promptsList(const AgentJSON& id, const PermissionSet& permissions) {
    Array prompts;
    if (canRead(permissions)) {
        for (std::string_view name : kSkillNames) {
            prompts.push_back(
                Object{{"name", name},
                       {"description", "Zizarer local " + std::string(name) + " procedure"}});
        }
    }
    return result(id, Object{{"prompts", std::move(prompts)}});
}

AgentJSON promptsGet(const AgentJSON& id, const AgentJSON& request,
                     const PermissionSet& permissions) {
    const AgentJSON& params = request["params"];
    const std::string* name = params["name"].string();
    if (canRead(permissions) && params.object() && name) {
        if (auto text = skill(*name)) {
            // A prompt is delivered as a single user message that holds the whole procedure text.
            AgentJSON message =
                Object{{"role", "user"}, {"content", Object{{"type", "text"}, {"text", *text}}}};
            return result(id, Object{{"messages", Array{std::move(message)}}});
        }
    }
    return error(id, -32602, "Unknown or unavailable prompt.");
}

}  // namespace

// The id goes back exactly as the request wrote it.
AgentJSON result(const AgentJSON& id, AgentJSON value) {
    return Object{{"jsonrpc", "2.0"}, {"id", id.asWritten()}, {"result", std::move(value)}};
}

AgentJSON error(const AgentJSON& id, int code, std::string_view message) {
    return Object{{"jsonrpc", "2.0"},
                  {"id", id.asWritten()},
                  {"error", Object{{"code", code}, {"message", message}}}};
}

// The value is serialized into a text item, so a client sees JSON inside a string: {"error":"x"}
// arrives as the text of that object, not as nested members.
AgentJSON toolResult(const AgentJSON& value, bool isError) {
    return Object{{"content", Array{Object{{"type", "text"}, {"text", value.text()}}}},
                  {"isError", isError}};
}

// Takes nothing but the id, so the protocol version and capabilities offered do not depend on what
// the client asked for.
AgentJSON handshake(const AgentJSON& id) {
    return result(id,
                  Object{{"protocolVersion", protocolVersion},
                         {"capabilities", Object{{"tools", Object{{"listChanged", true}}},
                                                 {"resources", Object{}},
                                                 {"prompts", Object{}}}},
                         {"serverInfo", Object{{"name", kServerName}, {"version", kServerVersion}}},
                         {"instructions", instructions}});
}

std::optional<std::string_view> skill(std::string_view name) {
    if (name == AgentProcedures::kCleanupName) {
        return AgentProcedures::cleanup;
    }
    if (name == AgentProcedures::kGrowthName) {
        return AgentProcedures::growth;
    }
    return std::nullopt;
}

// Booleans, arrays and objects are refused as ids, because the id is echoed in the reply and
// JSON-RPC allows only strings, numbers and null there.
bool hasValidId(const AgentJSON& request) {
    const AgentJSON::Kind kind = request["id"].kind();
    return kind == AgentJSON::Kind::String || kind == AgentJSON::Kind::Number ||
           kind == AgentJSON::Kind::Null;
}

AgentJSON respond(const AgentJSON& request, const PermissionSet& permissions,
                  const ToolCall& call) {
    const AgentJSON::Object* members = request.object();
    // Checked before anything else because later errors echo the id. One of the wrong kind is not
    // repeated; that reply carries a null id.
    if (!hasValidId(request)) {
        return error(AgentJSON(), -32600, "Invalid JSON-RPC request.");
    }
    AgentJSON id = request["id"];
    const std::string* version = request["jsonrpc"].string();
    const std::string* method = request["method"].string();
    // The version has to be the string "2.0"; a numeric 2.0 yields no string and is refused.
    if (!members || members->empty() || !version || *version != "2.0" || !method) {
        return error(id, -32600, "Invalid JSON-RPC request.");
    }
    if (*method == "initialize") {
        return handshake(id);
    }
    if (*method == "ping") {
        return result(id, Object{});
    }
    if (*method == "notifications/initialized" || *method == "notifications/cancelled") {
        // Notifications expect no reply, so an empty value is returned in place of a result.
        // AgentOAuth::mcp turns a null answer into a bodiless 202.
        return AgentJSON();
    }
    if (*method == "tools/list") {
        return toolsList(id, permissions);
    }
    if (*method == "tools/call") {
        return toolsCall(id, request, call);
    }
    if (*method == "resources/list") {
        return resourcesList(id, permissions);
    }
    if (*method == "resources/read") {
        return resourcesRead(id, request, permissions);
    }
    if (*method == "prompts/list") {
        return promptsList(id, permissions);
    }
    if (*method == "prompts/get") {
        return promptsGet(id, request, permissions);
    }
    return error(id, -32601, "Method not found.");
}

}  // namespace agentbridge::AgentMCP
