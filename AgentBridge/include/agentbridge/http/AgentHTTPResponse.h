// SPDX-License-Identifier: MIT
// One response handed back to the loopback HTTP listener.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace agentbridge {

class AgentJSON;

// Header names are written as given (case kept); the listener adds
// Content-Length, Connection, Cache-Control, X-Content-Type-Options and
// Referrer-Policy when it writes the response.
struct AgentHTTPResponse {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;

    // `status` with the compact JSON text of `value` as body (empty when the
    // value cannot be encoded) and `headers` with "Content-Type" set to
    // "application/json".
    static AgentHTTPResponse json(const AgentJSON& value, int status,
                                  std::map<std::string, std::string> headers = {});
    // json({"error": message}, status).
    static AgentHTTPResponse failure(std::string_view message, int status);
};

}  // namespace agentbridge
