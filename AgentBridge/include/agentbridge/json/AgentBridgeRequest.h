// SPDX-License-Identifier: MIT
// The envelope of one agent socket request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agentbridge/json/AgentJSON.h"

namespace agentbridge {

// {"operation": text, "token": text (left out when absent), "payload": any}.
struct AgentBridgeRequest {
    std::string operation;
    std::optional<std::string> token;
    AgentJSON payload;
    // The process at the other end of the per-user socket (SO_PEERCRED), set
    // by the listener; never part of the envelope's text.
    std::optional<int32_t> peerProcess;

    AgentBridgeRequest() = default;
    AgentBridgeRequest(std::string operation, std::optional<std::string> token, AgentJSON payload)
        : operation(std::move(operation)), token(std::move(token)), payload(std::move(payload)) {}

    // The envelope as a JSON object.
    AgentJSON json() const;
    // Its compact one-line JSON text (AgentJSON::encoded; throws the same).
    std::string encoded() const;

    // Reads an envelope: "operation" must be a string; "token" absent, null
    // or a string; "payload" present (null allowed); other members ignored.
    // Throws diskcore::EngineError("JSONDecoder", 1, …).
    static AgentBridgeRequest fromJSON(const AgentJSON& value);
    static AgentBridgeRequest decode(std::string_view text);

    friend bool operator==(const AgentBridgeRequest&, const AgentBridgeRequest&) = default;
};

}  // namespace agentbridge
