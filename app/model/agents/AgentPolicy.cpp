// SPDX-License-Identifier: MIT
#include "model/agents/AgentPolicy.h"

#include <algorithm>

#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/foundation/Error.h"
#include "model/agents/AgentJSONFields.h"

namespace zizarer {

using agentbridge::AgentJSON;
namespace f = agentfields;

namespace {

// Turns the agent policy into JSON and back, and thins the list of review requests. Encoding asks
// each record for its own json(), decoding hands each array element to the record type's
// fromJSON(), and a decoded policy is returned only after its counts and session digests have
// passed. An exception from one record ends the whole decode, so the caller gets a complete policy
// or none. retained() builds a new list and leaves its input alone.
template <typename Record>
AgentJSON encodeAll(const std::vector<Record>& records) {
    AgentJSON::Array out;
    out.reserve(records.size());
    for (const auto& r : records) {
        out.push_back(r.json());
    }
    return out;
}

template <typename Record>
std::vector<Record> decodeAll(const AgentJSON::Array& elements) {
    std::vector<Record> out;
    out.reserve(elements.size());
    for (const AgentJSON& e : elements) {
        out.push_back(Record::fromJSON(e));
    }
    return out;
}

}  // namespace

AgentJSON AgentPolicy::json() const {
    AgentJSON::Array roots(approvedRoots.begin(), approvedRoots.end());
    return AgentJSON::Object{{"sessions", encodeAll(sessions)},
                             {"reviews", encodeAll(reviews)},
                             {"audit", encodeAll(audit)},
                             {"approvedRoots", std::move(roots)},
                             {"oauthRegistrations", encodeAll(oauthRegistrations)}};
}

AgentPolicy AgentPolicy::fromJSON(const AgentJSON& value) {
    const auto& o = f::object(value, "the agent policy");
    AgentPolicy policy;
    policy.sessions = decodeAll<AgentSession>(f::array(o, "sessions"));
    policy.reviews = decodeAll<AgentReviewRequest>(f::array(o, "reviews"));
    policy.audit = decodeAll<AgentAuditEntry>(f::array(o, "audit"));
    for (const AgentJSON& root : f::array(o, "approvedRoots")) {
        if (!root.string()) {
            throw diskcore::EngineError("JSONDecoder", 1, "An approved root is not a text.");
        }
        policy.approvedRoots.push_back(*root.string());
    }
    // This member may be missing or null, which leaves the list empty. A value of another type
    // still throws, as for the other members.
    if (auto it = o.find("oauthRegistrations"); it != o.end() && !it->second.isNull()) {
        const auto* registrations = it->second.array();
        if (!registrations) {
            throw diskcore::EngineError("JSONDecoder", 1, "The member \"oauthRegistrations\" has the wrong type.");
        }
        policy.oauthRegistrations = decodeAll<agentbridge::AgentOAuthRegistration>(*registrations);
    }
    // A list exactly at its limit passes: 100 sessions are accepted, 101 throw. These lists are
    // refused rather than cut, so no session or request disappears unnoticed on reading.
    if (policy.sessions.size() > kMaximumSessions || policy.reviews.size() > kMaximumReviews ||
        policy.audit.size() > kMaximumAudit || policy.approvedRoots.size() > kMaximumRoots) {
        throw agentbridge::AgentSecurity::failure("Agent policy exceeds its limits.");
    }
    for (const auto& s : policy.sessions) {
        if (!agentbridge::AgentSecurity::validHash(s.tokenHash)) {
            throw agentbridge::AgentSecurity::failure("Agent policy exceeds its limits.");
        }
    }
    // Here the surplus is cut instead: of 130 registrations the first 100 in file order stay.
    if (policy.oauthRegistrations.size() > kMaximumRegistrations) {
        policy.oauthRegistrations.resize(kMaximumRegistrations);
    }
    return policy;
}

// Splits the requests into pending and finished, limits each group by its own rule and merges
// them. The two limits, 500 and 200, add up to the 700 that fromJSON() accepts, so the result can
// be read back.
std::vector<AgentReviewRequest> AgentPolicy::retained(const std::vector<AgentReviewRequest>& reviews,
                                                      std::chrono::system_clock::time_point now) {
    std::vector<AgentReviewRequest> pending;
    std::vector<AgentReviewRequest> finished;
    for (const auto& r : reviews) {
        // Pending requests do not age out. A finished one is aged from its filing, not its
        // decision: filed eight days ago and decided today, it is dropped.
        if (r.pending) {
            pending.push_back(r);
        } else if (now - r.requestedAt < kFinishedReviewLifetime) {
            finished.push_back(r);
        }
    }
    // Newest first, so that the resize below cuts off the oldest.
    std::stable_sort(finished.begin(), finished.end(),
                     [](const auto& a, const auto& b) { return a.requestedAt > b.requestedAt; });
    if (finished.size() > kMaximumFinishedReviews) {
        finished.resize(kMaximumFinishedReviews);
    }
    // Not sorted before the cut, so the input order decides which 500 stay.
    if (pending.size() > kMaximumPendingReviews) {
        pending.resize(kMaximumPendingReviews);
    }
    pending.insert(pending.end(), finished.begin(), finished.end());
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.requestedAt < b.requestedAt; });
    return pending;
}

}  // namespace zizarer
