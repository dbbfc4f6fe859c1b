// SPDX-License-Identifier: MIT
#include "model/agents/AgentReviewRequest.h"

#include "agentbridge/catalog/AgentRole.h"
#include "model/agents/AgentJSONFields.h"

namespace zizarer {

using agentbridge::AgentJSON;
namespace f = agentfields;

// Names the permission a removal request needs, and stores the request as a JSON object and reads
// it back. json() and fromJSON() must agree on the member names and on the form of each value.
// Device and inode go out as decimal text: the inode 9007199254740993, which is 2^53 + 1, would
// come back from a double as 9007199254740992.
std::string_view AgentReviewRequest::neededPermission() const {
    return permanent ? agentbridge::permission::kRequestPermanent : agentbridge::permission::kRequestTrash;
}

AgentJSON AgentReviewRequest::json() const {
    return AgentJSON::Object{
        {"id", id},
        {"sessionID", sessionID},
        {"agent", agent},
        {"reason", reason},
        {"permanent", permanent},
        {"path", path},
        {"device", f::decimal(device)},
        {"inode", f::decimal(inode)},
        {"scanStarted", f::referenceSeconds(scanStarted)},
        {"requestedAt", f::referenceSeconds(requestedAt)},
        {"outcome", outcome},
        {"pending", pending},
    };
}

// The struct's defaults do not fill gaps: a document without "pending" or "outcome" throws instead
// of turning into a waiting request.
AgentReviewRequest AgentReviewRequest::fromJSON(const AgentJSON& value) {
    const auto& o = f::object(value, "a review request");
    AgentReviewRequest r;
    r.id = f::uuid(o, "id");
    r.sessionID = f::uuid(o, "sessionID");
    r.agent = f::string(o, "agent");
    r.reason = f::string(o, "reason");
    r.permanent = f::boolean(o, "permanent");
    r.path = f::string(o, "path");
    r.device = f::uint64(o, "device");
    r.inode = f::uint64(o, "inode");
    r.scanStarted = f::date(o, "scanStarted");
    r.requestedAt = f::date(o, "requestedAt");
    r.outcome = f::string(o, "outcome");
    r.pending = f::boolean(o, "pending");
    return r;
}

}  // namespace zizarer
