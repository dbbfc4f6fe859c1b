// SPDX-License-Identifier: MIT
#include "model/agents/AgentAuditEntry.h"

#include "model/agents/AgentJSONFields.h"

namespace zizarer {

using agentbridge::AgentJSON;
namespace f = agentfields;

// Converts one audit entry to a JSON object and back under the same five keys, so a key changed in
// one direction must change in the other.
AgentJSON AgentAuditEntry::json() const {
    return AgentJSON::Object{{"id", id},
                             {"at", f::referenceSeconds(at)},
                             {"session", session},
                             {"action", action},
                             {"blocked", blocked}};
}

AgentAuditEntry AgentAuditEntry::fromJSON(const AgentJSON& value) {
    const auto& o = f::object(value, "an audit entry");
    // A missing or mistyped member throws, and a lower-case id comes back in upper case.
    return AgentAuditEntry{f::uuid(o, "id"), f::date(o, "at"), f::string(o, "session"), f::string(o, "action"),
                           f::boolean(o, "blocked")};
}

}  // namespace zizarer
