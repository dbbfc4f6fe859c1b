// SPDX-License-Identifier: MIT
// One removal request filed by an agent, waiting for or decided by the owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "agentbridge/json/AgentJSON.h"

namespace zizarer {

struct AgentReviewRequest {
    using Date = std::chrono::system_clock::time_point;
    static constexpr std::string_view kWaiting = "Waiting for native review";

    std::string id;         // UUID, upper-case
    std::string sessionID;  // UUID of the filing session
    std::string agent;
    std::string reason;
    bool permanent = false;
    std::string path;  // as the scan names it, links not resolved
    uint64_t device = 0;
    uint64_t inode = 0;
    Date scanStarted;
    Date requestedAt;
    std::string outcome{kWaiting};
    bool pending = true;

    // "request_permanent" or "request_trash".
    std::string_view neededPermission() const;

    agentbridge::AgentJSON json() const;
    static AgentReviewRequest fromJSON(const agentbridge::AgentJSON& value);
};

}  // namespace zizarer
