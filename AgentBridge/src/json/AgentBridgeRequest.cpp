// SPDX-License-Identifier: MIT
#include "agentbridge/json/AgentBridgeRequest.h"

#include "diskcore/foundation/Error.h"

namespace agentbridge {
namespace {

// Converts a request with an operation, a payload and an optional token to JSON text and back.
// encoded() writes what json() builds, and decode() parses text and lets fromJSON check it, which
// throws an EngineError naming the first problem it meets.
[[noreturn]] void fail(std::string_view sentence) {
    throw diskcore::EngineError("JSONDecoder", 1, std::string(sentence));
}

}  // namespace

AgentJSON AgentBridgeRequest::json() const {
    AgentJSON::Object members{{"operation", AgentJSON(operation)}, {"payload", payload}};
    if (token) {
        members.emplace("token", AgentJSON(*token));
    }
    return AgentJSON(std::move(members));
}

std::string AgentBridgeRequest::encoded() const {
    return json().encoded();
}

AgentBridgeRequest AgentBridgeRequest::fromJSON(const AgentJSON& value) {
    const AgentJSON::Object* members = value.object();
    if (!members) {
        fail("The request is not a JSON object.");
    }
    AgentBridgeRequest request;
    auto operation = members->find("operation");
    if (operation == members->end() || !operation->second.string()) {
        fail("The request's \"operation\" is missing or not a string.");
    }
    request.operation = *operation->second.string();
    auto token = members->find("token");
    // A null token counts as absent, in line with json(), which leaves the member out when there
    // is no token.
    if (token != members->end() && !token->second.isNull()) {
        if (!token->second.string()) {
            fail("The request's \"token\" is not a string.");
        }
        request.token = *token->second.string();
    }
    auto payload = members->find("payload");
    // Any JSON value will do, null included, but the member must be there.
    if (payload == members->end()) {
        fail("The request's \"payload\" is missing.");
    }
    request.payload = payload->second;
    return request;
}

AgentBridgeRequest AgentBridgeRequest::decode(std::string_view text) {
    return fromJSON(AgentJSON::decode(text));
}

}  // namespace agentbridge
