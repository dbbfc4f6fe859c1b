// SPDX-License-Identifier: MIT
// One response handed back to the loopback HTTP listener.
#pragma once

#include <map>
#include <string>

namespace agentbridge {

// Header names are written as given (case kept); the listener adds
// Content-Length, Connection, Cache-Control, X-Content-Type-Options and
// Referrer-Policy when it writes the response.
struct AgentHTTPResponse {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
};

}  // namespace agentbridge
