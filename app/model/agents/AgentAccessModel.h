// SPDX-License-Identifier: MIT
// The application's side of agent access: the switch, the unix-socket and
// loopback HTTP listeners with the OAuth front end, the policy records and
// their file, pairing and sessions, the one tool executor, and the record of
// which staged items came from which agent request.
//
// Lives on the interface thread; every member must be called there. The
// listeners accept on their own threads and hand each request to this thread
// by a queued call; the reply goes back through the bridge's reply callback,
// so the interface thread never waits on a connection. A request still open
// when the model goes is answered {"error": "Zizarer closed."}.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/http/AgentHTTPServer.h"
#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/json/AgentJSON.h"
#include "agentbridge/oauth/AgentOAuth.h"
#include "agentbridge/socket/AgentSocketServer.h"
#include "model/agents/AgentPairing.h"
#include "model/agents/AgentPolicy.h"

namespace diskcore {
struct ScanResult;
}

namespace zizarer {

class ExplorerModel;

class AgentAccessModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    using Reply = std::function<void(agentbridge::AgentJSON)>;

    static constexpr size_t kMaximumPairings = 20;
    static constexpr std::chrono::seconds kPairingLifetime{600};
    static constexpr size_t kMaximumDeniedHashes = 100;

    // Reads "agent-policy.json" from `directory` when it exists; a policy that
    // cannot be read leaves access off for good (see error()).
    AgentAccessModel(ExplorerModel* explorer, std::string directory, int httpPort, QObject* parent = nullptr);
    ~AgentAccessModel() override;

    // State.
    bool enabled() const { return m_enabled; }
    bool listening() const { return m_listening; }
    bool policyHealthy() const { return m_policyHealthy; }
    const std::vector<AgentSession>& sessions() const { return m_sessions; }
    const std::vector<AgentPairing>& pairings() const { return m_pairings; }
    const std::vector<AgentReviewRequest>& reviews() const { return m_reviews; }
    const std::vector<AgentAuditEntry>& audit() const { return m_audit; }
    const std::vector<std::string>& approvedRoots() const { return m_approvedRoots; }
    const std::vector<agentbridge::AgentOAuthRegistration>& oauthRegistrations() const {
        return m_oauthRegistrations;
    }
    const std::optional<std::string>& error() const { return m_error; }
    int waitingReviewCount() const;
    const std::string& directory() const { return m_directory; }
    int httpPort() const { return m_httpPort; }
    // The port the HTTP listener is bound to while on (the configured one, or
    // the one picked for port 0), else 0.
    uint16_t listeningHTTPPort() const { return m_httpServer.port(); }
    std::string policyPath() const;
    std::string socketPath() const;
    ExplorerModel* explorer() const;

    // Switches both listeners on or off (off drops the waiting pairings).
    void setEnabled(bool on);
    // Retention, then the policy file; a failure switches access off for good.
    void save();

    // One request of either transport; `reply` is called once, on this
    // thread. The synchronous form returns the same reply.
    void handle(const agentbridge::AgentBridgeRequest& request, Reply reply);
    agentbridge::AgentJSON handle(const agentbridge::AgentBridgeRequest& request);

    // The owner's decisions (silent when their record is gone or a limit hit).
    void approve(const std::string& pairingID, agentbridge::AgentRole role, const std::string& name);
    void deny(const std::string& pairingID);
    void revoke(const std::string& sessionID);
    void setRole(const std::string& sessionID, agentbridge::AgentRole role);

    // The tool executor: gate, argument keys, audit, then the tool. Throws
    // the bridge's failure (diskcore::EngineError, domain Zizarer.AgentAccess).
    agentbridge::AgentJSON call(const std::string& name, const agentbridge::AgentJSON& arguments,
                                const std::string& sessionID);

    // Agent items in the cleanup staging set: re-checks every one against
    // its request, its session's permission and the file's identity, and
    // unstages those that fail; true when none had to go.
    bool validateStagedPermissions();
    // Forgets the record and unstages its items (the node ids lost meaning).
    void clearStagedRequests();

    // The owner's review of agents' removal requests.
    void review(const std::string& requestID);
    void skipReview(const std::string& requestID);
    void forgetRevoked();
    void approveCurrentRoot();
    // The page removes one approved scan root.
    void removeApprovedRoot(const std::string& root);

    // The desktop extension and the connection commands. The helper
    // zizarer-mcp lies next to the executable.
    bool extensionWorking() const { return m_extensionWorking; }
    const std::optional<std::string>& extensionPath() const { return m_extensionPath; }
    // Two lines: the Codex command (loopback HTTP with OAuth) and the Claude
    // Code command (the helper over stdio), the helper path shell-quoted.
    std::string configuration() const;
    // Packages the helper as "Zizarer.mcpb" in a new folder of $TMPDIR on a
    // thread of its own and opens it with the desktop's default handler; a
    // second call while one runs is ignored.
    void addToClaudeDesktop();
    // Where the helper is looked for, and how a file is opened (true when a
    // program claimed it); tests replace both.
    void setHelperPath(std::string path) { m_helperPath = std::move(path); }
    void setFileOpener(std::function<bool(const std::string&)> opener) { m_fileOpener = std::move(opener); }

    // Takes the lists of `policy` as a load of the policy file does (tests).
    void adoptPolicy(AgentPolicy policy);
    // Tests and the headless host replace the clock.
    void setClock(std::function<Clock::time_point()> now);

    // node id → request id, in memory only.
    std::map<int64_t, std::string> pendingStaging;
    std::map<int64_t, std::string> stagedRequests;

signals:
    void changed();

private:
    struct ScanOwner {
        std::string sessionID;
        std::string version;
    };

    Clock::time_point now() const { return m_now(); }
    void loadPolicy();
    void stopListeners();
    agentbridge::AgentJSON pair(const agentbridge::AgentJSON& payload);
    const AgentSession* activeSessionForToken(const std::optional<std::string>& token) const;
    AgentSession* session(const std::string& id);
    void appendAudit(const std::string& session, const std::string& action, bool blocked);
    void handleHTTP(const agentbridge::AgentHTTPRequest& request, uint64_t epoch,
                    agentbridge::AgentHTTPServer::Reply reply);
    agentbridge::AgentOAuth::Callbacks oauthCallbacks();
    bool sessionGrants(const std::string& sessionID, std::string_view permission) const;
    bool overlapsNativeStaging(int64_t id) const;
    void finishRequest(AgentReviewRequest& request, std::string outcome);

    // Tool branches (AgentToolExecutor.cpp).
    agentbridge::AgentJSON dispatch(const std::string& name, const agentbridge::AgentJSON& arguments,
                                    const AgentSession& session, int64_t limit, int64_t offset);
    agentbridge::AgentJSON status(const AgentSession& session);
    agentbridge::AgentJSON measureRemoval(const agentbridge::AgentJSON& arguments, const diskcore::ScanResult& scan);
    agentbridge::AgentJSON show(const agentbridge::AgentJSON& arguments);
    agentbridge::AgentJSON startScan(const agentbridge::AgentJSON& arguments, const AgentSession& session);
    agentbridge::AgentJSON cancelScan(const AgentSession& session);
    agentbridge::AgentJSON requestRemoval(const std::string& name, const agentbridge::AgentJSON& arguments,
                                          const AgentSession& session);

    QPointer<QObject> m_explorer;
    std::string m_directory;
    int m_httpPort;
    std::function<Clock::time_point()> m_now;

    bool m_enabled = false;
    bool m_listening = false;
    bool m_policyHealthy = true;
    std::vector<AgentSession> m_sessions;
    std::vector<AgentPairing> m_pairings;
    std::vector<AgentReviewRequest> m_reviews;
    std::vector<AgentAuditEntry> m_audit;
    std::vector<std::string> m_approvedRoots;
    std::vector<agentbridge::AgentOAuthRegistration> m_oauthRegistrations;
    std::optional<std::string> m_error;
    bool m_extensionWorking = false;
    std::optional<std::string> m_extensionPath;
    std::string m_helperPath;
    std::function<bool(const std::string&)> m_fileOpener;
    std::set<std::string> m_deniedHashes;
    std::optional<ScanOwner> m_scanOwner;

    agentbridge::AgentSocketServer m_server;
    agentbridge::AgentHTTPServer m_httpServer;
    std::unique_ptr<agentbridge::AgentOAuth> m_oauth;
    // Counts the switch-ons: an HTTP request handed over by the listener of
    // an earlier one no longer reaches the OAuth front end.
    uint64_t m_oauthEpoch = 0;
};

}  // namespace zizarer
