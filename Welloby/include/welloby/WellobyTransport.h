// SPDX-License-Identifier: MIT
// How the health client's requests travel: one blocking call per request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace welloby {

struct WellobyRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{60000};
};

struct WellobyResponse {
    int64_t statusCode = 0;  // the HTTP status; 0 for a reply that is not HTTP
};

// Carries one request and returns its reply. A failed exchange (no
// connection, name resolution, time-out, refused address) throws. Called
// from the client's drain thread, one request at a time.
class WellobyTransport {
public:
    virtual ~WellobyTransport() = default;
    virtual WellobyResponse send(const WellobyRequest& request) = 0;
};

}  // namespace welloby
