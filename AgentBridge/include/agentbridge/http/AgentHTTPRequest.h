// SPDX-License-Identifier: MIT
// One request read by the loopback HTTP listener.
#pragma once

#include <map>
#include <string>

namespace agentbridge {

// Immutable once read. `method` is one of GET, POST, DELETE, OPTIONS;
// `target` is the path and query exactly as sent; header names are
// lower-cased, values trimmed, one entry per name; `body` holds exactly
// content-length bytes.
struct AgentHTTPRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;

    // The value of header `name` (lower-case), or nullptr.
    const std::string* header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    }
};

}  // namespace agentbridge
