// SPDX-License-Identifier: MIT
#include "agentbridge/http/AgentHTTPResponse.h"

#include "agentbridge/json/AgentJSON.h"
#include "diskcore/foundation/Error.h"

namespace agentbridge {

// Builds JSON replies: json overrides the caller's Content-Type, and a value that cannot be
// encoded leaves an empty body with the status unchanged; failure goes through json, so it follows
// the same rules.
AgentHTTPResponse AgentHTTPResponse::json(const AgentJSON& value, int status,
                                          std::map<std::string, std::string> headers) {
    AgentHTTPResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.headers["Content-Type"] = "application/json";
    try {
        response.body = value.encoded();
    } catch (const diskcore::EngineError&) {
        response.body.clear();
    }
    return response;
}

AgentHTTPResponse AgentHTTPResponse::failure(std::string_view message, int status) {
    // The message becomes the value of the single key "error".
    return json(AgentJSON::Object{{"error", AgentJSON(message)}}, status);
}

}  // namespace agentbridge
