// SPDX-License-Identifier: MIT
#include "model/agents/AgentAccessModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <filesystem>

#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/text/AgentText.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "model/AppLog.h"
#include "model/FeatureHost.h"
#include "model/agents/AgentsModule.h"

namespace zizarer {

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
using agentbridge::AgentRole;
namespace AgentSecurity = agentbridge::AgentSecurity;
using Object = AgentJSON::Object;

namespace {

// Decides which agents may reach the application: a pairing request waits for approval, an
// approved one becomes a session known by its token's hash, and RPC messages are answered with
// that session's permissions. Listener callbacks come through post, which queues them on the
// interface thread, so the state here is used without a lock. setEnabled starts the private socket
// first and HTTP second, and handleRequest refuses requests unless access is on, listening and
// backed by a healthy policy. Changes to sessions are handed to the policy writer by save, and a
// failed write turns access off.
const AgentJSON& closedReply() {
    static const AgentJSON reply = Object{{"error", "Zizarer closed."}};
    return reply;
}

AgentJSON unauthorized() {
    return Object{{"state", "unauthorized"}, {"error", "Native approval is required or this session was revoked."}};
}

// A process's identity as /proc gives it now; nothing once it has exited
// (a zombie has exited too) or cannot be read.
std::optional<diskcore::RuntimeProcessIdentity> processIdentity(int32_t pid) {
    const auto process = diskcore::LinuxRuntimeProbe::shared().readProcess(pid);
    if (!process || process->exited) {
        return std::nullopt;
    }
    return process->identity;
}

AgentJSON pendingReply() {
    return Object{{"state", "pending"}, {"message", "Approve this client in Zizarer → AI Agents."}};
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return "";
    }
    // With "  a b " the first kept index is 2 and the last is 4, so three characters, "a b",
    // remain. The last search cannot fail, as the first one found a character.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Runs `work` on the interface thread with the model, or with nothing when
// the model (or the application) is gone by then.
template <typename Work>
void post(QPointer<AgentAccessModel> model, Work work) {
    // Without an application there is no event loop to queue on, so the work runs at once on the
    // calling thread with null and can still answer its caller.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work(nullptr);
        return;
    }
    // The receiver is the application and not the model: Qt drops queued calls of a destroyed
    // receiver, and then a waiting client would get no reply. The QPointer is read only when the
    // call runs, so it is null if the model went in between.
    QMetaObject::invokeMethod(
        app, [model, work = std::move(work)]() mutable { work(model.data()); }, Qt::QueuedConnection);
}

}  // namespace

AgentAccessModel::AgentAccessModel(FeatureHost* host, std::string directory, int httpPort, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_directory(std::move(directory)),
      m_httpPort(httpPort),
      m_now([] { return Clock::now(); }) {
    // Sets the interval in milliseconds only; followPairingClients starts and stops the timer as
    // pairings come and go.
    m_pairingClients.setInterval(1000);
    connect(&m_pairingClients, &QTimer::timeout, this, &AgentAccessModel::checkPairingClients);
    loadPolicy();
    m_writer = std::make_unique<AgentPolicyWriter>(policyPath());
    if (!host) {
        return;
    }
    // Staged requests belong to the scan and the exclusions they were made
    // against, and to the items still staged.
    connect(host, &FeatureHost::scanReplaced, this, [this](const diskcore::SharedScan& previous) {
        if (m_host && !sameScanIdentity(previous, m_host->scan())) {
            clearStagedRequests();
        }
    });
    connect(host, &FeatureHost::scanStarting, this, &AgentAccessModel::clearStagedRequests);
    connect(host, &FeatureHost::excludedFoldersChanged, this, &AgentAccessModel::clearStagedRequests);
    connect(host, &FeatureHost::unstaged, this, [this](int64_t id) {
        pendingStaging.erase(id);
        stagedRequests.erase(id);
    });
}

AgentAccessModel::~AgentAccessModel() {
    // The map is emptied before the first reply runs, so a reply that reaches back into the model
    // finds nothing to answer twice. The listeners stop only after the waiting callers have had
    // their answer.
    auto open = std::move(m_openReplies);
    m_openReplies.clear();
    for (auto& [ticket, reply] : open) {
        reply(closedReply());
    }
    stopListeners();
}

FeatureHost* AgentAccessModel::host() const {
    return m_host.data();
}

std::string AgentAccessModel::policyPath() const {
    return (std::filesystem::path(m_directory) / "agent-policy.json").string();
}

std::string AgentAccessModel::socketPath() const {
    return AgentSecurity::socketPath(m_directory);
}

void AgentAccessModel::setClock(std::function<Clock::time_point()> now) {
    m_now = std::move(now);
}

int AgentAccessModel::waitingReviewCount() const {
    return static_cast<int>(
        std::count_if(m_reviews.begin(), m_reviews.end(), [](const auto& r) { return r.pending; }));
}

void AgentAccessModel::loadPolicy() {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still goes on to load
    // instead of passing for an absent policy. With no file at all the lists stay as they are and
    // no error is set.
    if (!std::filesystem::exists(std::filesystem::symlink_status(policyPath(), ec))) {
        return;
    }
    try {
        // Parsed into a local first: if reading or parsing throws, none of the members has been
        // touched.
        AgentPolicy policy = AgentPolicy::fromJSON(AgentSecurity::load(policyPath()));
        m_sessions = std::move(policy.sessions);
        m_reviews = std::move(policy.reviews);
        m_audit = std::move(policy.audit);
        m_approvedRoots = std::move(policy.approvedRoots);
        m_oauthRegistrations = std::move(policy.oauthRegistrations);
    } catch (const std::exception& e) {
        m_error = std::string("Saved agent access could not be read. Access remains off. ") + e.what();
        // This flag, and not the error text, is what keeps access off: setEnabled(true) and
        // handleRequest both test it.
        m_policyHealthy = false;
    }
}

// Takes the lists over as given. Unlike save, it neither prunes the reviews nor passes anything to
// the writer.
void AgentAccessModel::adoptPolicy(AgentPolicy policy) {
    m_sessions = std::move(policy.sessions);
    m_reviews = std::move(policy.reviews);
    m_audit = std::move(policy.audit);
    m_approvedRoots = std::move(policy.approvedRoots);
    m_oauthRegistrations = std::move(policy.oauthRegistrations);
    m_protectedPaths.invalidate();
    emit changed();
}

void AgentAccessModel::stopListeners() {
    m_server.stop();
    m_httpServer.stop();
    // Dropped after the HTTP server has stopped. A request already queued for this thread then
    // finds m_oauth null and handleHTTP answers it with 503.
    m_oauth.reset();
}

void AgentAccessModel::setEnabled(bool on) {
    // Turning off works in any state, also with an unhealthy policy. Pending pairings are
    // discarded, while approved sessions stay and are usable again once access is back on.
    if (!on) {
        m_enabled = false;
        m_listening = false;
        m_httpError.reset();
        stopListeners();
        m_pairings.clear();
        followPairingClients();
        emit changed();
        return;
    }
    // Returns without a signal: access cannot go on over an unhealthy policy, and a second start
    // while it is on would start the listeners again.
    if (!m_policyHealthy || m_enabled) {
        return;
    }
    m_protectedPaths.invalidate();
    QPointer<AgentAccessModel> self(this);
    try {
        m_server.start(socketPath(), [self](AgentBridgeRequest request, agentbridge::AgentSocketServer::Reply reply) {
            post(self, [request = std::move(request), reply](AgentAccessModel* model) {
                if (!model) {
                    reply(closedReply());
                    return;
                }
                model->handle(request, reply);
            });
        });
        m_error.reset();
        m_httpError.reset();
        startHTTP();
        // Set once the socket is up. A request arriving earlier waits in this thread's event queue
        // until this method returns, so it sees both flags set. A failing HTTP start is caught
        // inside startHTTP and does not prevent this.
        m_enabled = true;
        m_listening = true;
    } catch (const std::exception& e) {
        // Without the private socket nothing stays half started: the message is kept for display,
        // both flags go down and whatever did start is stopped.
        m_error = e.what();
        m_enabled = false;
        m_listening = false;
        stopListeners();
    }
    emit changed();
}

void AgentAccessModel::startHTTP() {
    QPointer<AgentAccessModel> self(this);
    // Each start takes a new number and its callbacks carry it. A request queued under epoch 1,
    // with access switched off and on before it is handled, meets epoch 2 in handleHTTP and is
    // refused instead of reaching the new front end.
    const uint64_t epoch = ++m_oauthEpoch;
    try {
        // The listener starts before the front end exists so that port 0
        // (tests) gives the front end the port actually bound; requests wait
        // for this thread, so none reaches it before it is made.
        m_httpServer.start(static_cast<uint16_t>(m_httpPort),
                           [self, epoch](agentbridge::AgentHTTPRequest request,
                                         agentbridge::AgentHTTPServer::Reply reply) {
                               post(self, [request = std::move(request), reply, epoch](AgentAccessModel* model) {
                                   if (!model) {
                                       reply(agentbridge::AgentHTTPResponse::failure("access_disabled", 503));
                                       return;
                                   }
                                   model->handleHTTP(request, epoch, reply);
                               });
                           });
        m_oauth = std::make_unique<agentbridge::AgentOAuth>(m_httpServer.port(), m_oauthRegistrations,
                                                            oauthCallbacks());
    } catch (const std::exception& e) {
        // Another program on the port stops the HTTP listener alone: the
        // private socket does not depend on it.
        logFailure(lcAgents, "The HTTP agent listener did not start");
        m_httpServer.stop();
        m_oauth.reset();
        m_httpError = e.what();
    }
}

void AgentAccessModel::save() {
    // Pruned before the snapshot below, so the file and the list in memory agree on which reviews
    // are kept.
    m_reviews = AgentPolicy::retained(m_reviews, now());
    QPointer<AgentAccessModel> self(this);
    // The writer gets its own copy of all five lists, so later changes here do not affect a write
    // under way. A failure comes back through post, in a later event, after changed has already
    // been emitted.
    m_writer->save(AgentPolicy{m_sessions, m_reviews, m_audit, m_approvedRoots, m_oauthRegistrations},
                   [self](const std::string& message) {
                       post(self, [message](AgentAccessModel* model) {
                           if (model) {
                               model->saveFailed(message);
                           }
                       });
                   });
    emit changed();
}

void AgentAccessModel::waitForPolicyWrites() {
    m_writer->flush();
}

void AgentAccessModel::saveFailed(const std::string& message) {
    // Access that cannot be recorded is not kept open: a revocation missing from the file would be
    // undone at the next load. Clearing m_policyHealthy as well makes setEnabled(true) return at
    // once.
    m_error = "Could not persist agent policy. Access disabled. " + message;
    m_httpError.reset();
    m_enabled = false;
    m_listening = false;
    m_policyHealthy = false;
    stopListeners();
    emit changed();
}

agentbridge::AgentOAuth::Callbacks AgentAccessModel::oauthCallbacks() {
    QPointer<AgentAccessModel> self(this);
    agentbridge::AgentOAuth::Callbacks callbacks;
    callbacks.onPair = [self](const std::string& client, const std::string& digest,
                              const agentbridge::PermissionSet& permissions, const std::string& redirect,
                              const std::string& clientID) {
        // Over the limit the request is dropped without an error. The pairing gets no
        // clientProcess, so checkPairingClients does not follow it; it leaves by expiry, approval,
        // denial or switching access off.
        if (!self || !self->m_enabled || self->m_pairings.size() >= kMaximumPairings) {
            return;
        }
        self->m_pairings.push_back(AgentPairing{AgentSecurity::randomUUID(), client, digest, self->now(), permissions,
                                                clientID, "HTTP OAuth · Redirect: " + redirect});
        emit self->changed();
    };
    callbacks.status = [self](const std::string& digest) -> std::string {
        if (!self || !self->m_enabled) {
            return "revoked";
        }
        // A denial is looked up before the sessions. A digest found in neither reads as pending,
        // since the pairings themselves are not consulted.
        if (self->m_deniedHashes.count(digest)) {
            return "denied";
        }
        for (const auto& s : self->m_sessions) {
            if (s.tokenHash == digest) {
                return s.revokedAt ? "revoked" : "approved";
            }
        }
        return "pending";
    };
    callbacks.permissions = [self](const std::string& digest) -> agentbridge::PermissionSet {
        if (!self) {
            return {};
        }
        for (const auto& s : self->m_sessions) {
            if (s.tokenHash == digest) {
                return s.permissions();
            }
        }
        return {};
    };
    callbacks.saveRegistration = [self](const agentbridge::AgentOAuthRegistration& registration) {
        if (!self) {
            return;
        }
        auto& held = self->m_oauthRegistrations;
        // A client ID already held, or a full list, leaves the registrations unchanged and writes
        // nothing.
        if (std::any_of(held.begin(), held.end(), [&](const auto& r) { return r.clientID == registration.clientID; }) ||
            held.size() >= AgentPolicy::kMaximumRegistrations) {
            return;
        }
        held.push_back(registration);
        self->save();
    };
    callbacks.rpc = [self](const std::string& token, const AgentJSON& message, std::function<void(AgentJSON)> done) {
        if (!self) {
            done(Object{{"state", "unauthorized"}});
            return;
        }
        // HTTP calls join the path of the private socket here, so the token, session and
        // permission checks in handleRequest apply to both alike.
        self->handle(AgentBridgeRequest("rpc", token, message), std::move(done));
    };
    return callbacks;
}

void AgentAccessModel::handleHTTP(const agentbridge::AgentHTTPRequest& request, uint64_t epoch,
                                  agentbridge::AgentHTTPServer::Reply reply) {
    if (m_enabled && m_listening && m_oauth && epoch == m_oauthEpoch) {
        m_oauth->handle(request, std::move(reply));
        return;
    }
    reply(agentbridge::AgentHTTPResponse::failure("access_disabled", 503));
}

void AgentAccessModel::handle(const AgentBridgeRequest& request, Reply reply) {
    // Filled by handleRequest only when the message turns out to be a tool call. The answer
    // returned with it is then a placeholder and is discarded; rpcReply produces the real one.
    std::optional<DeferredCall> deferred;
    AgentJSON answer = handleRequest(request, &deferred);
    if (!deferred) {
        reply(std::move(answer));
        return;
    }
    // The tool may finish on a worker: the reply waits here, not the thread.
    const uint64_t ticket = m_nextTicket++;
    m_openReplies.emplace(ticket, std::move(reply));
    // request is a reference that may be gone when the tool finishes, so its payload is copied
    // into the callback. The permissions are those of the moment of asking: a role changed
    // meanwhile does not alter how this reply is formed.
    QPointer<AgentAccessModel> self(this);
    call(deferred->name, deferred->arguments, deferred->sessionID,
         [self, ticket, payload = request.payload, granted = deferred->granted](ToolOutcome outcome) {
             if (!self) {
                 return;
             }
             // Taking the entry out before calling it allows one answer per ticket. If the
             // destructor has already answered, the lookup finds nothing and the outcome is
             // dropped.
             auto open = self->m_openReplies.extract(ticket);
             if (!open.empty()) {
                 open.mapped()(rpcReply(payload, granted, outcome));
             }
         });
}

AgentJSON AgentAccessModel::rpcReply(const AgentJSON& payload, const agentbridge::PermissionSet& granted,
                                     const ToolOutcome& outcome) {
    // The dispatcher runs again over the same message; its tool call now
    // answers with the outcome.
    return agentbridge::AgentMCP::respond(payload, granted, [&](const std::string&, const AgentJSON&) {
        // Rethrown inside the dispatcher's tool callback, so a failure on a worker reaches it just
        // as one thrown by a direct call would. An outcome with neither error nor value counts as
        // the application closing.
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        if (!outcome.value) {
            throw AgentSecurity::failure("Zizarer closed.");
        }
        return *outcome.value;
    });
}

AgentJSON AgentAccessModel::handle(const AgentBridgeRequest& request) {
    // The null selects the synchronous path, where the tool runs inside respond and the finished
    // answer is returned.
    return handleRequest(request, nullptr);
}

AgentJSON AgentAccessModel::handleRequest(const AgentBridgeRequest& request, std::optional<DeferredCall>* deferred) {
    if (!m_enabled || !m_listening || !m_policyHealthy) {
        return Object{{"error", "Agent access is off."}};
    }
    const auto at = now();
    // Old pairings are cleared as requests arrive, so one may linger while nobody calls; approve
    // therefore checks the age itself. A pairing exactly kPairingLifetime old is already expired
    // in both places. The poll timer is left alone here and is reconsidered at its next tick.
    auto expired = std::erase_if(m_pairings, [&](const AgentPairing& p) { return at - p.createdAt >= kPairingLifetime; });
    if (expired) {
        emit changed();
    }
    // Handled ahead of the token lookup, because a client that is still pairing has no session
    // yet.
    if (request.operation == "pair") {
        return pair(request.payload, request.peerProcess);
    }
    if (request.operation != "session" && request.operation != "rpc") {
        return Object{{"error", "Unknown bridge operation."}};
    }
    const AgentSession* found = activeSessionForToken(request.token);
    if (!found) {
        return unauthorized();
    }
    // found points into m_sessions, which a tool or an approval may change, so the permissions and
    // the ID are copied before anything else runs.
    const agentbridge::PermissionSet granted = found->permissions();
    if (request.operation == "session") {
        return Object{{"state", "approved"}, {"permissions", AgentJSON::Array(granted.begin(), granted.end())}};
    }
    QPointer<AgentAccessModel> self(this);
    const std::string sessionID = found->id;
    if (deferred) {
        return agentbridge::AgentMCP::respond(request.payload, granted,
                                              [&](const std::string& name, const AgentJSON& arguments) {
                                                  *deferred = DeferredCall{name, arguments, sessionID, granted};
                                                  return AgentJSON();
                                              });
    }
    return agentbridge::AgentMCP::respond(request.payload, granted,
                                          [self, sessionID](const std::string& name, const AgentJSON& arguments) {
                                              if (!self) {
                                                  throw AgentSecurity::failure("Zizarer closed.");
                                              }
                                              return self->call(name, arguments, sessionID);
                                          });
}

AgentJSON AgentAccessModel::pair(const AgentJSON& payload, std::optional<int32_t> peer) {
    const std::string* client = payload["client"].string();
    const std::string* tokenHash = payload["tokenHash"].string();
    const AgentJSON::Array* permissions = payload["permissions"].array();
    const auto admin = agentbridge::permissions(AgentRole::Admin);
    // The order matters: each pointer is tested before it is dereferenced. A client name has 1 to
    // 100 bytes, and at most five permissions may be listed.
    bool valid = payload.object() && client && !client->empty() && client->size() <= 100 && tokenHash &&
                 AgentSecurity::validHash(*tokenHash) && permissions && permissions->size() <= 5;
    agentbridge::PermissionSet requested;
    if (valid) {
        for (const AgentJSON& p : *permissions) {
            // A permission outside the Admin set rejects the whole request instead of being
            // skipped. Repeated names collapse in the set.
            if (!p.string() || !admin.count(*p.string())) {
                valid = false;
                break;
            }
            requested.insert(*p.string());
        }
    }
    if (!valid) {
        return Object{{"error", "Invalid pairing request."}};
    }
    // From here on a repeated request is answered from what is known, so a client can ask again
    // with the same hash to learn its state without adding entries. A revoked session is passed
    // over, which lets its client request approval anew.
    if (m_deniedHashes.count(*tokenHash)) {
        return Object{{"state", "denied"}};
    }
    for (const auto& s : m_sessions) {
        if (s.tokenHash == *tokenHash && !s.revokedAt) {
            return Object{{"state", "approved"}};
        }
    }
    for (const auto& p : m_pairings) {
        if (p.tokenHash == *tokenHash) {
            return pendingReply();
        }
    }
    // Tested after the lookups above, so a client already waiting still hears "pending" when the
    // list is full.
    if (m_pairings.size() >= kMaximumPairings) {
        return Object{{"error", "Too many pending approvals; review them in Zizarer."}};
    }
    m_pairings.push_back(AgentPairing{AgentSecurity::randomUUID(), *client, *tokenHash, now(), std::move(requested),
                                      std::nullopt, "Private same-account stdio connection"});
    // The client waits on the connection for this reply, so the pid is still
    // its own here.
    if (peer) {
        // Stays empty when the process has exited or cannot be read; such a pairing is then not
        // followed by the timer.
        m_pairings.back().clientProcess = processIdentity(*peer);
    }
    followPairingClients();
    emit changed();
    return pendingReply();
}

void AgentAccessModel::checkPairingClients() {
    // Removes those marked at an earlier tick before marking new ones, so a pairing whose client
    // left stays listed as gone for about a second. approve refuses it in that time.
    bool changedAny = std::erase_if(m_pairings, [](const AgentPairing& p) { return p.clientGone; }) > 0;
    for (AgentPairing& p : m_pairings) {
        // Compares the whole identity and not the pid alone, so a pid reused by another process
        // does not pass for the client. An exited process gives no identity, which also differs.
        if (p.clientProcess && processIdentity(p.clientProcess->pid) != p.clientProcess) {
            p.clientGone = true;
            changedAny = true;
        }
    }
    followPairingClients();
    if (changedAny) {
        emit changed();
    }
}

void AgentAccessModel::followPairingClients() {
    const bool tied = std::any_of(m_pairings.begin(), m_pairings.end(),
                                  [](const AgentPairing& p) { return p.clientProcess.has_value(); });
    // QTimer::start on a running timer restarts its interval, so pairings arriving faster than
    // once a second would keep putting the check off without the isActive test.
    if (tied && !m_pairingClients.isActive()) {
        m_pairingClients.start();
    } else if (!tied) {
        m_pairingClients.stop();
    }
}

const AgentSession* AgentAccessModel::activeSessionForToken(const std::optional<std::string>& token) const {
    // The length is bounded before hashing, so an oversized token costs no digest. A missing token
    // is treated like an unknown one.
    if (!token || token->size() > 100) {
        return nullptr;
    }
    // Sessions hold the hash and not the token, so the presented token is hashed for the
    // comparison. The pointer returned is valid until m_sessions next changes.
    const std::string digest = AgentSecurity::hash(*token);
    for (const auto& s : m_sessions) {
        if (s.tokenHash == digest && !s.revokedAt) {
            return &s;
        }
    }
    return nullptr;
}

AgentSession* AgentAccessModel::session(const std::string& id) {
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const auto& s) { return s.id == id; });
    // Revoked sessions are found too, so a caller that needs a live one has to test revokedAt, as
    // setRole does.
    return it == m_sessions.end() ? nullptr : &*it;
}

void AgentAccessModel::appendAudit(const std::string& sessionName, const std::string& action, bool blocked) {
    // Newest first, so the resize below cuts the oldest entries off the end.
    m_audit.insert(m_audit.begin(), AgentAuditEntry{AgentSecurity::randomUUID(), now(), sessionName, action, blocked});
    if (m_audit.size() > AgentPolicy::kMaximumAudit) {
        m_audit.resize(AgentPolicy::kMaximumAudit);
    }
}

void AgentAccessModel::approve(const std::string& pairingID, AgentRole role, const std::string& name) {
    if (!m_enabled) {
        return;
    }
    auto it = std::find_if(m_pairings.begin(), m_pairings.end(), [&](const auto& p) { return p.id == pairingID; });
    // An approval that comes too late does nothing: the pairing may have been removed, its client
    // may have exited, or its time may have run out since it was shown. A full session list
    // refuses in the same way.
    if (it == m_pairings.end() || it->clientGone || now() - it->createdAt >= kPairingLifetime ||
        m_sessions.size() >= AgentPolicy::kMaximumSessions) {
        return;
    }
    // A copy, because the entry is erased further down while its client name is still needed for
    // the audit.
    const AgentPairing pairing = *it;
    std::string chosen = trimmed(name);
    // A blank name falls back to what the client called itself; either is then cut to 100
    // characters.
    if (chosen.empty()) {
        chosen = pairing.client;
    }
    AgentSession s;
    s.id = AgentSecurity::randomUUID();
    s.name = agentbridge::AgentText::firstCharacters(chosen, 100);
    s.tokenHash = pairing.tokenHash;
    s.role = role;
    s.requestedPermissions = pairing.requestedPermissions;
    s.approvedAt = now();
    s.oauthClientID = pairing.oauthClientID;
    s.connection = pairing.connection;
    m_sessions.push_back(std::move(s));
    std::erase_if(m_pairings, [&](const auto& p) { return p.id == pairingID; });
    // Appended before save, so the new session and its audit entry go into the same snapshot.
    appendAudit(pairing.client, "Approved " + std::string(agentbridge::title(role)), false);
    save();
}

void AgentAccessModel::deny(const std::string& pairingID) {
    for (const auto& p : m_pairings) {
        if (p.id == pairingID) {
            // Remembered so that the same hash is turned away by pair and reported as denied over
            // OAuth. The set is not among the lists save writes, so it does not outlast the model.
            m_deniedHashes.insert(p.tokenHash);
            break;
        }
    }
    std::erase_if(m_pairings, [&](const auto& p) { return p.id == pairingID; });
    if (m_deniedHashes.size() > kMaximumDeniedHashes) {
        m_deniedHashes.clear();
    }
    emit changed();
}

void AgentAccessModel::revoke(const std::string& sessionID) {
    AgentSession* s = session(sessionID);
    if (!s) {
        return;
    }
    // The session is marked and not erased. activeSessionForToken skips marked sessions, so the
    // token stops working with the next request.
    s->revokedAt = now();
    const std::string name = s->name;
    // Reviews still waiting are closed with a reason, which also takes them out of
    // waitingReviewCount; those already decided keep their outcome.
    for (auto& r : m_reviews) {
        if (r.sessionID == sessionID && r.pending) {
            r.pending = false;
            r.outcome = "Refused: session revoked";
        }
    }
    // Has to follow the change above, so that staged requests are checked against the session as
    // it now stands.
    validateStagedPermissions();
    appendAudit(name, "Access revoked", false);
    save();
}

void AgentAccessModel::setRole(const std::string& sessionID, AgentRole role) {
    AgentSession* s = session(sessionID);
    if (!s || s->revokedAt) {
        return;
    }
    // Takes effect with the next request, since handleRequest reads the permissions afresh each
    // time. The staged requests are checked after the assignment, against the new role.
    s->role = role;
    validateStagedPermissions();
    save();
}

}  // namespace zizarer
