// SPDX-License-Identifier: MIT
// The document agent-policy.json: sessions, review requests, audit trail,
// approved scan roots and approved OAuth clients, with the limits checked on
// reading and the retention applied before every write.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "agentbridge/json/AgentJSON.h"
#include "agentbridge/oauth/AgentOAuthRegistration.h"
#include "model/agents/AgentAuditEntry.h"
#include "model/agents/AgentReviewRequest.h"
#include "model/agents/AgentSession.h"

namespace zizarer {

struct AgentPolicy {
    static constexpr size_t kMaximumSessions = 100;
    static constexpr size_t kMaximumReviews = 700;
    static constexpr size_t kMaximumPendingReviews = 500;
    static constexpr size_t kMaximumFinishedReviews = 200;
    static constexpr size_t kMaximumAudit = 200;
    static constexpr size_t kMaximumRoots = 32;
    static constexpr size_t kMaximumRegistrations = 100;
    static constexpr std::chrono::seconds kFinishedReviewLifetime{604800};

    std::vector<AgentSession> sessions;
    std::vector<AgentReviewRequest> reviews;
    std::vector<AgentAuditEntry> audit;
    std::vector<std::string> approvedRoots;
    std::vector<agentbridge::AgentOAuthRegistration> oauthRegistrations;

    // All five members, always.
    agentbridge::AgentJSON json() const;
    // Decodes and checks a document: decoding errors pass on; too many
    // sessions, reviews, audit entries or roots, or a session digest that is
    // not 64 lower-case hexadecimal digits: "Agent policy exceeds its
    // limits.". Registrations beyond the first 100 are dropped.
    static AgentPolicy fromJSON(const agentbridge::AgentJSON& value);

    // The pending requests (at most the 500 first) and the finished ones of
    // the last 7 days (at most the 200 newest), ascending by filing time.
    static std::vector<AgentReviewRequest> retained(const std::vector<AgentReviewRequest>& reviews,
                                                    std::chrono::system_clock::time_point now);
};

}  // namespace zizarer
