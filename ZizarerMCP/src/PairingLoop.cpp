// SPDX-License-Identifier: MIT
// The pairing loop of MCPBridge: resume a saved session or offer a fresh
// token, wait for the owner, then watch the session once a second.
#include <pthread.h>
#include <sys/resource.h>

#include <vector>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/security/AgentSecurity.h"
#include "zizarermcp/MCPBridge.h"

namespace zizarermcp {

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
using agentbridge::PermissionSet;
namespace AgentSecurity = agentbridge::AgentSecurity;

namespace {

// Turns the owner's decision into shared state that the request loop reads. The loop starts with
// either a saved token or a fresh candidate, and each pass then sends a session request for the
// token or a pair request for the candidate. An approved candidate becomes the token, and from
// then on passes only watch the session. Denial, revocation, the deadline or an unusable keyring
// ends the loop, while an unreachable application only changes the status text.
PermissionSet permissionsOf(const AgentJSON& reply) {
    PermissionSet set;
    if (const AgentJSON::Array* list = reply["permissions"].array()) {
        for (const AgentJSON& entry : *list) {
            if (const std::string* text = entry.string()) {
                set.insert(*text);
            }
        }
    }
    return set;
}

// A missing or non-string state matches nothing, so replies such as {"error":"..."} reach the
// fallback branches.
bool isState(const AgentJSON& reply, std::string_view state) {
    const std::string* text = reply["state"].string();
    return text && *text == state;
}

}  // namespace

void MCPBridge::pairingLoop(std::string client) {
    pthread_setname_np(pthread_self(), "zz.mcp.pairing");
    ::setpriority(PRIO_PROCESS, 0,
                  10);  // utility work: below the request loop (this thread only on Linux)

    // 1. The first token: a saved one, or a fresh candidate.
    std::optional<std::string> saved;
    if (!m_options.ephemeral) {
        try {
            saved = credential(true, std::nullopt, false);
        } catch (const std::exception&) {
            // Final for this bridge: m_started stays true, so a later initialize does not start
            // pairing again.
            setState(status::kStorageUnavailable, true);
            return;
        }
    }
    if (saved) {
        std::lock_guard guard(m_lock);
        m_token = saved;
    } else {
        try {
            std::string fresh = AgentSecurity::randomToken();
            std::lock_guard guard(m_lock);
            // Kept apart from m_token, so that until approval no call is forwarded with it and the
            // status tool reports not approved.
            m_candidate = fresh;
        } catch (const std::exception&) {
            setState(status::kStorageUnavailable, true);
            return;
        }
    }

    // 2., 3. Passes, the first at once, then one a second.
    Clock::TimePoint deadline = m_clock.now() + std::chrono::seconds(600);
    // Lives across passes and starts empty: the first non-empty grant is announced once, an
    // unchanged one is not repeated, and an approval without permissions is not announced.
    PermissionSet announced;
    for (bool first = true;; first = false) {
        if (!first) {
            m_clock.sleepFor(std::chrono::seconds(1));
        }
        if (!pass(client, deadline, announced)) {
            return;
        }
    }
}

// One pass; false when the loop ends.
bool MCPBridge::pass(const std::string& client, Clock::TimePoint deadline,
                     PermissionSet& announced) {
    std::optional<std::string> token;
    std::optional<std::string> candidate;
    {
        std::lock_guard guard(m_lock);
        if (m_exiting) {
            return false;
        }
        // The deadline counts only while there is no token. A session approved after nine minutes
        // is still watched after ten.
        if (m_clock.now() >= deadline && !m_token) {
            m_state = status::kTimedOut;
            m_stopped = true;
            return false;
        }
        if (m_stopped) {
            return false;
        }
        token = m_token;
        candidate = m_candidate;
    }
    if (token) {
        AgentJSON reply;
        try {
            reply = m_transport(AgentBridgeRequest("session", token, AgentJSON::Object{}));
        } catch (const std::exception&) {
            setState(status::kUnavailable);
            return true;
        }
        if (isState(reply, "approved")) {
            PermissionSet granted = permissionsOf(reply);
            {
                std::lock_guard guard(m_lock);
                m_currentPermissions = granted;
                m_state = status::kConnected;
            }
            // Announced after the new set is stored and the lock released, so a client that
            // answers with tools/list finds the new permissions.
            if (granted != announced) {
                announce();
                announced = granted;
            }
            return true;
        }
        // Only "unauthorized" says the session is unknown or revoked. Any
        // other answer ({"error":"Zizarer closed."} while the application
        // quits, "Agent access is off.") passes: the token is kept and
        // checked again, as when the socket cannot be reached.
        if (!isState(reply, "unauthorized")) {
            setState(status::kUnavailable);
            return true;
        }
        if (!m_options.ephemeral) {
            try {
                // A keyring failure must not keep a revoked session alive, so it is swallowed and
                // the token in memory is dropped anyway.
                credential(false, std::nullopt, true);
            } catch (const std::exception&) {
            }
        }
        {
            std::lock_guard guard(m_lock);
            // Token, permissions and state change under one lock and before the announcement, so a
            // client that lists its tools again finds the grant gone.
            m_token.reset();
            m_currentPermissions.clear();
            m_state = status::kRevoked;
            m_stopped = true;
        }
        announce();
        return false;
    }
    if (!candidate) {
        return true;
    }
    AgentJSON::Array requested;
    for (const std::string& permission : agentbridge::permissions(agentbridge::AgentRole::Admin)) {
        requested.emplace_back(permission);  // sorted: the set is ordered
    }
    AgentJSON reply;
    try {
        // Only the candidate's hash is sent for pairing. The same candidate is offered in each
        // pass, so repeated requests ask about one and the same hash.
        reply = m_transport(
            AgentBridgeRequest("pair", std::nullopt,
                               AgentJSON::Object{{"client", client},
                                                 {"tokenHash", AgentSecurity::hash(*candidate)},
                                                 {"permissions", std::move(requested)}}));
    } catch (const std::exception&) {
        setState(status::kUnavailable);
        return true;
    }
    if (isState(reply, "approved")) {
        AgentJSON session;
        try {
            // The candidate must work as a session before it is saved or adopted. If this request
            // or the keyring write fails, it stays a candidate and the next pass pairs again,
            // until the deadline.
            session = m_transport(AgentBridgeRequest("session", candidate, AgentJSON::Object{}));
            if (!isState(session, "approved")) {
                throw AgentSecurity::failure("Approval changed before the session connected.");
            }
            if (!m_options.ephemeral) {
                credential(false, candidate, false);
            }
        } catch (const std::exception&) {
            setState(status::kUnavailable);
            return true;
        }
        PermissionSet granted = permissionsOf(session);
        {
            std::lock_guard guard(m_lock);
            // A moved-from optional still holds a value, so the reset below is what really empties
            // the candidate.
            m_token = std::move(m_candidate);
            m_candidate.reset();
            m_currentPermissions = granted;
            m_state = status::kConnected;
        }
        if (granted != announced) {
            announce();
            announced = granted;
        }
        return true;
    }
    if (isState(reply, "denied")) {
        setState(status::kDenied, true);
        return false;
    }
    const std::string* message = reply["message"].string();
    const std::string* error = reply["error"].string();
    // The reply's own message comes first, then its error, then the waiting text. The loop goes on
    // in each case.
    setState(message ? *message : error ? *error : status::kWaiting);
    return true;
}

}  // namespace zizarermcp
