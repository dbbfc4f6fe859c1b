// SPDX-License-Identifier: MIT
// The owner's review of agents' removal requests and the record of the items
// such a review put into the cleanup staging set.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>

#include "diskcore/scan/ScanPathLookup.h"
#include "model/FeatureHost.h"
#include "model/agents/AgentAccessModel.h"

namespace zizarer {

namespace {

// Carries out the owner's decisions on removal requests and links each accepted request to the
// node it put into the cleanup staging set. review() checks permission, identity and overlap,
// notes the node in pendingStaging and calls the host's stage(), whose callbacks move the link to
// stagedRequests. validateStagedPermissions() later takes back nodes whose request no longer
// holds. Both maps are keyed by node id, an index into the current scan's nodes, so an id says
// nothing about another scan. The rest tidies revoked sessions and the approved roots.
constexpr const char* kPermissionRevoked = "Refused: permission revoked";
constexpr const char* kIdentityChanged = "Refused: scan or item identity changed; scan again";
constexpr const char* kOverlaps = "Overlaps native Cleanup review. Existing staging is unchanged.";
constexpr const char* kHandedOver =
    "Sent to native Cleanup preflight. Nothing removed; verify staging and choose the cleanup action there.";

// The pointer leads into the given vector and is valid only until that vector changes.
const AgentReviewRequest* findRequest(const std::vector<AgentReviewRequest>& reviews, const std::string& id) {
    auto it = std::find_if(reviews.begin(), reviews.end(), [&](const auto& r) { return r.id == id; });
    return it == reviews.end() ? nullptr : &*it;
}

}  // namespace

bool AgentAccessModel::sessionGrants(const std::string& sessionID, std::string_view permission) const {
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const auto& s) { return s.id == sessionID; });
    // A session no longer in the list grants nothing, so removing a session also stops its
    // requests.
    return it != m_sessions.end() && it->permissions().count(permission) > 0;
}

// Returns true only when there is a host and nothing had to be taken back. Pending nodes are
// tested for permission alone, staged ones also for still being the same item.
bool AgentAccessModel::validateStagedPermissions() {
    FeatureHost* model = host();
    if (!model) {
        return false;
    }
    bool result = true;
    auto permitted = [&](const AgentReviewRequest* request) {
        return request && m_policyHealthy && sessionGrants(request->sessionID, request->neededPermission());
    };
    // Both loops walk copies, since entries of stagedRequests are erased on the way. An entry of
    // pendingStaging is left here for didFinish to remove.
    for (const auto& [id, requestID] : std::map(pendingStaging)) {
        if (!permitted(findRequest(m_reviews, requestID))) {
            model->unstage(id);
            result = false;
        }
    }
    for (const auto& [id, requestID] : std::map(stagedRequests)) {
        // The node has already left the staging set, so only the link is dropped and the result
        // stays true.
        if (!model->staged().count(id)) {
            stagedRequests.erase(id);
            continue;
        }
        const AgentReviewRequest* request = findRequest(m_reviews, requestID);
        bool keep = permitted(request);
        if (keep) {
            const auto& scan = model->scan();
            // The range test has to come before the indexing: after a smaller scan, id 500 among
            // 300 nodes must fail here and not be read. Device, inode and path then show whether
            // the id still means the requested item.
            keep = scan && id >= 0 && id < static_cast<int64_t>(scan->nodes.size()) &&
                   scan->nodes[static_cast<size_t>(id)].device == request->device &&
                   scan->nodes[static_cast<size_t>(id)].inode == request->inode && scan->path(id) == request->path;
        }
        if (!keep) {
            model->unstage(id);
            stagedRequests.erase(id);
            result = false;
        }
    }
    return result;
}

void AgentAccessModel::clearStagedRequests() {
    std::vector<int64_t> ids;
    for (const auto& [id, request] : stagedRequests) {
        ids.push_back(id);
    }
    // Both maps are emptied before the first unstage(), so whatever that call sets off finds no
    // old links. Emptying pendingStaging also makes the authorization of a staging still under way
    // return false.
    pendingStaging.clear();
    stagedRequests.clear();
    if (auto* model = host()) {
        for (int64_t id : ids) {
            model->unstage(id);
        }
    }
}

bool AgentAccessModel::overlapsNativeStaging(int64_t id) const {
    FeatureHost* model = host();
    if (!model || !model->scan()) {
        return false;
    }
    const auto& staged = model->staged();
    // Overlap counts in both directions: with /a/b staged, both /a/b/c, which lies inside it, and
    // /a, which holds it, are refused. This test covers the first case, the loop below the second.
    if (model->hasAncestor(id, staged)) {
        return true;
    }
    const NodeIDSet target{id};
    for (int64_t s : staged) {
        if (model->hasAncestor(s, target)) {
            return true;
        }
    }
    return false;
}

// Callers pass an element of m_reviews and do not touch it after this call.
void AgentAccessModel::finishRequest(AgentReviewRequest& request, std::string outcome) {
    request.pending = false;
    request.outcome = std::move(outcome);
    save();
}

// Without a host or a scan, or while the host is busy or scanning, the request stays pending and
// can be reviewed later. The refusals further down finish it for good.
void AgentAccessModel::review(const std::string& requestID) {
    auto it = std::find_if(m_reviews.begin(), m_reviews.end(),
                           [&](const auto& r) { return r.id == requestID && r.pending; });
    FeatureHost* model = host();
    if (it == m_reviews.end() || !model || model->busy() || model->isScanning() || !model->scan()) {
        return;
    }
    // A copy, because stage() may change m_reviews and the callbacks need the request's values
    // after this method has returned.
    const AgentReviewRequest request = *it;
    const std::string permission(request.neededPermission());
    if (!sessionGrants(request.sessionID, permission)) {
        finishRequest(*it, kPermissionRevoked);
        return;
    }
    const auto scan = model->scan();
    // The node at the request's exact path, found by its names rather than a
    // pass over millions of nodes, must still be the item that was asked for.
    std::optional<int64_t> match = diskcore::nodeAtPath(*scan, request.path);
    if (match) {
        const auto& node = scan->nodes[static_cast<size_t>(*match)];
        if (node.device != request.device || node.inode != request.inode) {
            match.reset();
        }
    }
    // The scan's root has no parent and is refused here even when its device and inode match.
    if (!match || !scan->nodes[static_cast<size_t>(*match)].hasParent()) {
        finishRequest(*it, kIdentityChanged);
        return;
    }
    const int64_t id = *match;
    if (overlapsNativeStaging(id)) {
        finishRequest(*it, kOverlaps);
        return;
    }
    // Must be set before stage(), since the authorization looks for this entry. The stored request
    // id shows whether the node still belongs to this request.
    pendingStaging[id] = request.id;
    // These become null when their objects are destroyed, so a callback that runs late can tell
    // and do nothing.
    QPointer<AgentAccessModel> self(this);
    QPointer<FeatureHost> owner(model);
    // Tests permission and overlap again when the host asks, because a session may have been
    // revoked or another node staged since the checks above.
    auto authorization = [self, owner, id, request, permission]() {
        if (!self || !owner) {
            return false;
        }
        auto entry = self->pendingStaging.find(id);
        if (entry == self->pendingStaging.end() || entry->second != request.id || !self->m_policyHealthy ||
            self->overlapsNativeStaging(id)) {
            return false;
        }
        return self->sessionGrants(request.sessionID, permission);
    };
    // From here on the node is watched by validateStagedPermissions() through stagedRequests.
    auto didStage = [self, id, requestID = request.id]() {
        if (!self) {
            return;
        }
        self->pendingStaging.erase(id);
        self->stagedRequests[id] = requestID;
    };
    // Removes the entry only if it is still this request's own. After didStage there is normally
    // nothing left to remove.
    auto didFinish = [self, id, requestID = request.id]() {
        if (!self) {
            return;
        }
        auto entry = self->pendingStaging.find(id);
        if (entry != self->pendingStaging.end() && entry->second == requestID) {
            self->pendingStaging.erase(entry);
        }
    };
    model->stage(id, authorization, didStage, didFinish);
    model->setWorkspace(Workspace::cleanup);
    // `stage` may have run callbacks that changed the list; find it again.
    auto again = std::find_if(m_reviews.begin(), m_reviews.end(), [&](const auto& r) { return r.id == requestID; });
    // The request is finished as handed over, not as removed; the authorization may still turn the
    // staging down.
    if (again != m_reviews.end()) {
        finishRequest(*again, kHandedOver);
    }
}

void AgentAccessModel::skipReview(const std::string& requestID) {
    // Only a pending request matches, so an outcome already recorded is not overwritten.
    auto it = std::find_if(m_reviews.begin(), m_reviews.end(),
                           [&](const auto& r) { return r.id == requestID && r.pending; });
    if (it != m_reviews.end()) {
        finishRequest(*it, "Skipped by owner");
    }
}

// Removes revoked sessions and forgets the OAuth clients left without an active one. If client A
// has a revoked and an active session and B only a revoked one, {A, B} minus {A} leaves B to
// forget; A loses its revoked session but keeps its registration.
void AgentAccessModel::forgetRevoked() {
    std::set<std::string> revoked, active;
    for (const auto& s : m_sessions) {
        if (s.oauthClientID) {
            (s.revokedAt ? revoked : active).insert(*s.oauthClientID);
        }
    }
    std::set<std::string> forgotten;
    // set_difference needs sorted input, which std::set gives.
    std::set_difference(revoked.begin(), revoked.end(), active.begin(), active.end(),
                        std::inserter(forgotten, forgotten.end()));
    // Has to follow the gathering above, which reads the sessions erased here.
    std::erase_if(m_sessions, [](const auto& s) { return s.revokedAt.has_value(); });
    std::erase_if(m_oauthRegistrations, [&](const auto& r) { return forgotten.count(r.clientID) > 0; });
    if (m_oauth) {
        m_oauth->forgetRegistrations(forgotten);
    }
    // Pairings without an OAuth client are kept.
    std::erase_if(m_pairings, [&](const auto& p) { return p.oauthClientID && forgotten.count(*p.oauthClientID); });
    save();
}

void AgentAccessModel::approveCurrentRoot() {
    FeatureHost* model = host();
    if (!model || !model->scan() || m_approvedRoots.size() >= AgentPolicy::kMaximumRoots) {
        return;
    }
    std::error_code ec;
    // The resolved form is stored, so a folder reached through a link and by its real path takes
    // up one place.
    auto resolved = std::filesystem::weakly_canonical(model->scan()->rootPath, ec);
    std::string root = ec ? std::filesystem::path(model->scan()->rootPath).lexically_normal().string()
                          : resolved.lexically_normal().string();
    // "/data/" becomes "/data", so the search for duplicates matches; "/" stays as it is.
    if (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    if (std::find(m_approvedRoots.begin(), m_approvedRoots.end(), root) == m_approvedRoots.end()) {
        m_approvedRoots.push_back(root);
        save();
    }
}

void AgentAccessModel::removeApprovedRoot(const std::string& root) {
    auto before = m_approvedRoots.size();
    std::erase(m_approvedRoots, root);
    // An unknown root changes nothing and so causes no write.
    if (m_approvedRoots.size() != before) {
        save();
    }
}

}  // namespace zizarer
