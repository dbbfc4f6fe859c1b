// SPDX-License-Identifier: MIT
#include "model/agents/AgentSession.h"

#include "diskcore/foundation/Error.h"
#include "model/agents/AgentJSONFields.h"

namespace zizarer {

using agentbridge::AgentJSON;
namespace f = agentfields;

// Works out what an approved client may do at this moment and moves its record into and out of
// JSON. The effective set is computed on demand from the role and the requested names, so a
// changed role or a revocation counts from the next call to permissions(). json() and fromJSON()
// have to agree on member names and on which members may be absent.
agentbridge::PermissionSet AgentSession::permissions() const {
    agentbridge::PermissionSet granted;
    if (revokedAt) {
        return granted;
    }
    auto roleSet = agentbridge::permissions(role);
    for (const auto& p : requestedPermissions) {
        // A requested name that the role lacks is left out without an error, so asking for more
        // than the role allows has no effect.
        if (roleSet.count(p)) {
            granted.insert(p);
        }
    }
    return granted;
}

AgentJSON AgentSession::json() const {
    AgentJSON::Object o{
        {"id", id},
        {"name", name},
        {"tokenHash", tokenHash},
        {"role", std::string(agentbridge::rawValue(role))},
        {"requestedPermissions", AgentJSON::Array(requestedPermissions.begin(), requestedPermissions.end())},
        {"approvedAt", f::referenceSeconds(approvedAt)},
        {"blocked", AgentJSON::integer(blocked)},
    };
    // An unset optional leaves its member out instead of writing null; fromJSON() reads the same
    // five members as optional.
    if (revokedAt) {
        o["revokedAt"] = f::referenceSeconds(*revokedAt);
    }
    if (lastAction) {
        o["lastAction"] = *lastAction;
    }
    if (lastActionAt) {
        o["lastActionAt"] = f::referenceSeconds(*lastActionAt);
    }
    if (oauthClientID) {
        o["oauthClientID"] = *oauthClientID;
    }
    if (connection) {
        o["connection"] = *connection;
    }
    return o;
}

AgentSession AgentSession::fromJSON(const AgentJSON& value) {
    const auto& o = f::object(value, "a session");
    AgentSession s;
    s.id = f::uuid(o, "id");
    s.name = f::string(o, "name");
    s.tokenHash = f::string(o, "tokenHash");
    auto role = agentbridge::agentRole(f::string(o, "role"));
    // An unknown role stops the read; otherwise the session would keep the Explorer default from
    // its declaration.
    if (!role) {
        throw diskcore::EngineError("JSONDecoder", 1, "The member \"role\" names no role.");
    }
    s.role = *role;
    for (const AgentJSON& p : f::array(o, "requestedPermissions")) {
        if (!p.string()) {
            throw diskcore::EngineError("JSONDecoder", 1, "A requested permission is not a text.");
        }
        s.requestedPermissions.insert(*p.string());
    }
    s.approvedAt = f::date(o, "approvedAt");
    s.revokedAt = f::optionalDate(o, "revokedAt");
    s.lastAction = f::optionalString(o, "lastAction");
    s.lastActionAt = f::optionalDate(o, "lastActionAt");
    s.blocked = f::int64(o, "blocked");
    s.oauthClientID = f::optionalString(o, "oauthClientID");
    s.connection = f::optionalString(o, "connection");
    return s;
}

}  // namespace zizarer
