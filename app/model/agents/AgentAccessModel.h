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
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/process/TrustedPrograms.h"
#include "diskcore/volumes/DriveCapacity.h"
#include "model/FeatureHost.h"
#include "model/findFiles/FilenameSearchService.h"
#include "model/agents/AgentPairing.h"
#include "model/agents/AgentPolicy.h"
#include "model/agents/AgentPolicyWriter.h"
#include "model/agents/AgentProtectedPathsCache.h"

namespace diskcore {
struct ScanResult;
}

namespace zizarer {

class AgentAccessModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    using Reply = std::function<void(agentbridge::AgentJSON)>;

    // The HTTP port agents connect to unless the services say otherwise.
    static constexpr int kAgentHttpPort = 51736;
    static constexpr size_t kMaximumPairings = 20;
    static constexpr std::chrono::seconds kPairingLifetime{600};
    static constexpr size_t kMaximumDeniedHashes = 100;

    // Reads "agent-policy.json" from `directory` when it exists; a policy that
    // cannot be read leaves access off for good (see error()).
    AgentAccessModel(FeatureHost* host, std::string directory, int httpPort, QObject* parent = nullptr);
    ~AgentAccessModel() override;

    // State.
    bool enabled() const { return m_enabled; }
    bool listening() const { return m_listening; }
    const std::vector<AgentSession>& sessions() const { return m_sessions; }
    const std::vector<AgentPairing>& pairings() const { return m_pairings; }
    const std::vector<AgentReviewRequest>& reviews() const { return m_reviews; }
    const std::vector<AgentAuditEntry>& audit() const { return m_audit; }
    const std::vector<std::string>& approvedRoots() const { return m_approvedRoots; }
    const std::vector<agentbridge::AgentOAuthRegistration>& oauthRegistrations() const {
        return m_oauthRegistrations;
    }
    const std::optional<std::string>& error() const { return m_error; }
    // Why the loopback HTTP listener is not running while access is on
    // (another program holds its port, …); the private socket runs all the
    // same. Nothing while access is off or the listener runs.
    const std::optional<std::string>& httpError() const { return m_httpError; }
    int waitingReviewCount() const;
    const std::string& directory() const { return m_directory; }
    int httpPort() const { return m_httpPort; }
    // The port the HTTP listener is bound to while on (the configured one, or
    // the one picked for port 0), else 0.
    uint16_t listeningHTTPPort() const { return m_httpServer.port(); }
    std::string policyPath() const;
    std::string socketPath() const;
    // The session the agents act on; null once it is gone.
    FeatureHost* host() const;

    // Switches both listeners on or off (off drops the waiting pairings).
    void setEnabled(bool on);
    // Retention, then the policy file, written by a thread of its own in the
    // order of the saves; a failed write switches access off for good (it
    // arrives here by a queued call).
    void save();
    // Waits until every save so far is on disk or failed (tests, tools).
    void waitForPolicyWrites();

    // One request of either transport; `reply` is called once, on this
    // thread. The synchronous form returns the same reply.
    void handle(const agentbridge::AgentBridgeRequest& request, Reply reply);
    agentbridge::AgentJSON handle(const agentbridge::AgentBridgeRequest& request);

    // The owner's decisions (silent when their record is gone or a limit hit).
    void approve(const std::string& pairingID, agentbridge::AgentRole role, const std::string& name);
    void deny(const std::string& pairingID);
    // Each waiting request whose client process has exited (its pid gone or
    // taken by another process since) is marked `clientGone`; one marked at
    // the check before is removed. Runs every second while a request tied
    // to a process waits; tests call it directly.
    void checkPairingClients();
    void revoke(const std::string& sessionID);
    void setRole(const std::string& sessionID, agentbridge::AgentRole role);

    // How a tool call ended: its result, or the error it failed with (the
    // bridge's failure, diskcore::EngineError of domain Zizarer.AgentAccess,
    // or the error of the work it ran).
    struct ToolOutcome {
        std::optional<agentbridge::AgentJSON> value;
        std::exception_ptr error;
    };
    using ToolDone = std::function<void(ToolOutcome)>;

    // The tool executor: gate, argument keys, audit and save here and now,
    // then the tool. Heavy work (drive readings, scan queries, duplicate
    // listings, saved-history loads and comparisons, live measurement) runs
    // on the explorer model's workers over the shared scan and copies of
    // what it reads; `done` then runs on this thread. `done` runs exactly
    // once, at once for a refusal or a light tool, and never after the model
    // is gone.
    void call(const std::string& name, const agentbridge::AgentJSON& arguments, const std::string& sessionID,
              ToolDone done);
    // The same, waiting in a local event loop for the result, which it
    // returns or throws (tests and tools; the listeners never wait).
    agentbridge::AgentJSON call(const std::string& name, const agentbridge::AgentJSON& arguments,
                                const std::string& sessionID);
    // Where zizarer_status reads the drives (a worker calls it); tests
    // replace the machine's reading.
    void setDriveReader(std::function<std::vector<diskcore::DriveCapacity>()> reader) {
        m_driveReader = std::move(reader);
    }
    // The filename search that zizarer_search_files asks for a query: the
    // one Find Files uses (quarryd beside the program unless replaced; tests
    // give it the helper they built). One call at a time, on a worker.
    void setFileSearchService(std::unique_ptr<FilenameSearchService> service);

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
    // The opener used otherwise: xdg-open as the trusted-program lookup
    // finds it in the system folders and then `pathVariable`'s (a copy
    // another account could have placed is never run), given `path`. False
    // when there is none or it claimed nothing. Blocks until it exits.
    static bool openWithDefaultHandler(const std::string& path, const std::optional<std::string>& pathVariable,
                                       const diskcore::TrustedPrograms::PresenceTest& present =
                                           diskcore::TrustedPrograms::isExecutableFile);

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

    // A tool call found inside an "rpc" request, to run after the
    // dispatcher's first pass.
    struct DeferredCall {
        std::string name;
        agentbridge::AgentJSON arguments;
        std::string sessionID;
        agentbridge::PermissionSet granted;
    };

    Clock::time_point now() const { return m_now(); }
    // One request; with `deferred`, a tool call is recorded there instead of
    // run (the reply returned is then meaningless).
    agentbridge::AgentJSON handleRequest(const agentbridge::AgentBridgeRequest& request,
                                         std::optional<DeferredCall>* deferred);
    void loadPolicy();
    void saveFailed(const std::string& message);
    void stopListeners();
    // Starts the HTTP listener and its OAuth front end; a failure is kept in
    // m_httpError and leaves both off.
    void startHTTP();
    agentbridge::AgentJSON pair(const agentbridge::AgentJSON& payload, std::optional<int32_t> peer);
    // Runs checkPairingClients() while a waiting request has a process.
    void followPairingClients();
    const AgentSession* activeSessionForToken(const std::optional<std::string>& token) const;
    AgentSession* session(const std::string& id);
    void appendAudit(const std::string& session, const std::string& action, bool blocked);
    void handleHTTP(const agentbridge::AgentHTTPRequest& request, uint64_t epoch,
                    agentbridge::AgentHTTPServer::Reply reply);
    agentbridge::AgentOAuth::Callbacks oauthCallbacks();
    bool sessionGrants(const std::string& sessionID, std::string_view permission) const;
    bool overlapsNativeStaging(int64_t id) const;
    void finishRequest(AgentReviewRequest& request, std::string outcome);

    // Tool branches (AgentToolExecutor.cpp, AgentHistoryTools.cpp). A
    // branch either returns its result or returns nothing and hands the
    // result to `done` later.
    using Immediate = std::optional<agentbridge::AgentJSON>;
    struct Gate {
        AgentSession caller;
        int64_t limit = 50;
        int64_t offset = 0;
    };
    Gate gate(const std::string& name, const agentbridge::AgentJSON& arguments, const std::string& sessionID);
    Immediate dispatch(const std::string& name, const agentbridge::AgentJSON& arguments, const Gate& gate,
                       ToolDone& done);
    // Runs `work` on the explorer model's workers and hands its result or
    // error to `done` on this thread (while the model lives).
    void offThread(std::function<agentbridge::AgentJSON(const diskcore::CancellationToken&)> work, ToolDone done);
    void status(const AgentSession& session, ToolDone& done);
    void measureRemoval(const agentbridge::AgentJSON& arguments, const diskcore::ScanResult& scan, ToolDone& done);
    // zizarer_search_files with a query: Find Files' searcher and its hits.
    void searchLikeFindFiles(const agentbridge::AgentJSON& arguments, const diskcore::SharedScan& scan,
                             int64_t limit, int64_t offset, ToolDone& done);
    void scanHistory(int64_t limit, ToolDone& done);
    void savedChanges(const agentbridge::AgentJSON& arguments, int64_t limit, ToolDone& done);
    // The reply to an "rpc" request whose tool call ended with `outcome`.
    static agentbridge::AgentJSON rpcReply(const agentbridge::AgentJSON& payload,
                                           const agentbridge::PermissionSet& granted, const ToolOutcome& outcome);
    agentbridge::AgentJSON show(const agentbridge::AgentJSON& arguments);
    agentbridge::AgentJSON startScan(const agentbridge::AgentJSON& arguments, const AgentSession& session);
    agentbridge::AgentJSON cancelScan(const AgentSession& session);
    agentbridge::AgentJSON requestRemoval(const std::string& name, const agentbridge::AgentJSON& arguments,
                                          const AgentSession& session);

    QPointer<FeatureHost> m_host;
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
    std::optional<std::string> m_httpError;
    bool m_extensionWorking = false;
    std::optional<std::string> m_extensionPath;
    std::string m_helperPath;
    std::function<bool(const std::string&)> m_fileOpener;
    std::set<std::string> m_deniedHashes;
    std::optional<ScanOwner> m_scanOwner;
    // What removal requests are checked against; made again when a policy
    // is taken or access switched on, and when the home changes.
    AgentProtectedPathsCache m_protectedPaths;
    std::function<std::vector<diskcore::DriveCapacity>()> m_driveReader;
    // The search service and the lock that keeps its calls apart; shared
    // with the workers that use it, so it outlives a call still running.
    struct FileSearch {
        std::mutex lock;
        std::unique_ptr<FilenameSearchService> service;
    };
    std::shared_ptr<FileSearch> m_fileSearch;
    // Replies of requests whose tool call still runs, by ticket; answered
    // {"error": "Zizarer closed."} when the model goes first.
    std::map<uint64_t, Reply> m_openReplies;
    uint64_t m_nextTicket = 1;

    std::unique_ptr<AgentPolicyWriter> m_writer;
    agentbridge::AgentSocketServer m_server;
    agentbridge::AgentHTTPServer m_httpServer;
    std::unique_ptr<agentbridge::AgentOAuth> m_oauth;
    // Counts the switch-ons: an HTTP request handed over by the listener of
    // an earlier one no longer reaches the OAuth front end.
    uint64_t m_oauthEpoch = 0;
    QTimer m_pairingClients;
};

}  // namespace zizarer
