// SPDX-License-Identifier: MIT
// The tool executor: the gate every agent tool call passes, and the tools.
#include <QEventLoop>
#include <QString>
#include <algorithm>
#include <set>

#include "agentbridge/catalog/AgentTool.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/text/AgentText.h"
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/volumes/DriveMonitor.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/ScanDerivation.h"
#include "model/agents/AgentAccessModel.h"
#include "model/agents/AgentProtectedPaths.h"
#include "model/agents/AgentToolResults.h"
#include "model/duplicates/DuplicateReviewModel.h"
#include "model/findFiles/FilenameSearchModel.h"
#include "model/findFiles/SeekfoldEngine.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

using agentbridge::AgentJSON;
namespace AgentSecurity = agentbridge::AgentSecurity;
using Object = AgentJSON::Object;

namespace {

// Takes a tool call from an agent, decides whether it may run and produces its answer. The
// callback form of call() sends it through gate(), which checks session and arguments and records
// the call, then through dispatch(), which picks the work by tool name. Quick tools return a
// value; slower ones take over the callback, answer from a job through offThread(), and leave
// dispatch() returning nullopt. Exceptions from either step reach the callback as a pointer.
// Removal tools file entries in m_reviews and delete nothing here, and m_scanOwner remembers which
// session started a scan.
constexpr const char* kDenied = "This session lacks permission. Review its role in Zizarer → AI Agents.";
constexpr const char* kInvalidArguments = "Invalid tool arguments.";
constexpr const char* kScanFirst = "Scan a location in Zizarer first.";
constexpr const char* kRequestShape =
    "Provide 1–20 scan node IDs and a brief reason, or review the waiting queue first.";

// Being [[noreturn]], it works as a guard: the code after a failed check may use the pointer or
// optional that was just tested.
[[noreturn]] void fail(const char* message) {
    throw AgentSecurity::failure(message);
}

// Node IDs are indexes into scan.nodes, so this has to pass before an ID from an agent is used as
// one. With 500 nodes it accepts 0 to 499; an absent ID is refused like one out of range.
bool validNode(const diskcore::ScanResult& scan, std::optional<int64_t> id) {
    return id && *id >= 0 && *id < static_cast<int64_t>(scan.nodes.size());
}

}  // namespace

// The blocking form: it starts the callback form and waits for its outcome. The callback writes to
// a local by reference, so this method must not return before the callback has run.
AgentJSON AgentAccessModel::call(const std::string& name, const AgentJSON& arguments, const std::string& sessionID) {
    std::optional<ToolOutcome> outcome;
    call(name, arguments, sessionID, [&outcome](ToolOutcome o) { outcome = std::move(o); });
    if (!outcome) {
        QEventLoop loop;
        while (!outcome) {
            // Sleeps until an event arrives, then handles it. Other queued events run here too, so
            // the scan, the sessions and the reviews may have changed by the time the call
            // returns.
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    return std::move(*outcome->value);
}

void AgentAccessModel::call(const std::string& name, const AgentJSON& arguments, const std::string& sessionID,
                            ToolDone done) {
    // Holds a value when the tool answered at once. An empty result means that the callback was
    // handed on and must not be called again here.
    Immediate result;
    try {
        const Gate passed = gate(name, arguments, sessionID);
        result = dispatch(name, arguments, passed, done);
    } catch (...) {
        // Refusals from gate() and failures in dispatch() both end here, so the caller hears of
        // them through the callback. A tool therefore has to finish its checks before it moves the
        // callback into a job, because a moved-from callback could not report them.
        done(ToolOutcome{std::nullopt, std::current_exception()});
        return;
    }
    if (result) {
        done(ToolOutcome{std::move(result), nullptr});
    }
}

AgentAccessModel::Gate AgentAccessModel::gate(const std::string& name, const AgentJSON& arguments,
                                              const std::string& sessionID) {
    const agentbridge::AgentTool* tool = agentbridge::AgentTool::find(name);
    AgentSession* s = session(sessionID);
    // Only a live session learns that a tool name is unknown. A missing or revoked session gets
    // the same denial for known and unknown names.
    if (s && !s->revokedAt && !tool) {
        throw agentbridge::AgentMCP::InvalidParams("Unknown tool: " + name);
    }
    // The order of the tests matters: tool can be null here only if the session is missing or
    // revoked, and those tests short-circuit before tool->permission is read.
    if (!s || s->revokedAt || !s->permissions().count(tool->permission)) {
        if (s) {
            s->blocked += 1;
            // The name comes from the caller and, for a revoked session, may belong to no tool at
            // any length, so the audit entry keeps at most its first 100 characters.
            appendAudit(s->name, agentbridge::AgentText::firstCharacters(name, 100) + " · Permission denied", true);
            save();
        }
        fail(kDenied);
    }
    const auto* object = arguments.object();
    if (!object) {
        fail(kInvalidArguments);
    }
    // Arguments must match the tool's declaration both ways: no key it does not declare, then no
    // required key missing. The types and ranges of the values are tested after that.
    for (const auto& [key, value] : *object) {
        if (!tool->properties.count(key)) {
            fail(kInvalidArguments);
        }
    }
    for (const std::string& key : tool->required) {
        if (!object->count(key)) {
            fail(kInvalidArguments);
        }
    }
    // A value of the wrong type or out of range: the request's error,
    // naming the argument.
    if (auto error = tool->argumentError(arguments)) {
        throw agentbridge::AgentMCP::InvalidParams(*error);
    }
    if (!host()) {
        fail("Zizarer window is unavailable.");
    }
    Gate passed;
    // A limit of 0 becomes 1 and 500 becomes 200; without the argument the default in Gate stands.
    // Later code relies on a limit of at least 1.
    if (auto n = arguments["limit"].int64()) {
        passed.limit = std::clamp<int64_t>(*n, 1, 200);
    }
    // A missing or negative offset becomes 0, so paging code can use it as an index without
    // testing the sign.
    passed.offset = std::max<int64_t>(arguments["offset"].int64().value_or(0), 0);
    // The call is recorded before it runs, so the last action and the audit entry may name a call
    // that dispatch() then refuses.
    s->lastAction = name;
    s->lastActionAt = now();
    // A copy, taken after the two fields above are set, so that the tools work without a pointer
    // into the stored sessions.
    passed.caller = *s;
    appendAudit(passed.caller.name, name, false);
    save();
    return passed;
}

// Runs the work as a job of the host and turns its outcome into the callback's form. The work
// should own or share what it reads, since the calling method has returned by the time it runs.
void AgentAccessModel::offThread(std::function<AgentJSON(const diskcore::CancellationToken&)> work, ToolDone done) {
    QPointer<AgentAccessModel> self(this);
    host()->jobs().run(std::move(work), [self, done = std::move(done)](JobOutcome<AgentJSON>& outcome) {
        // If this model is gone when the job ends, the outcome is dropped and the callback is not
        // called.
        if (!self) {
            return;
        }
        if (outcome.value) {
            done(ToolOutcome{std::move(outcome.value), nullptr});
        } else if (outcome.error) {
            done(ToolOutcome{std::nullopt, outcome.error});
        } else {
            // A job that ended with neither a value nor an error is reported as cancelled, so the
            // callback still gets a definite outcome.
            done(ToolOutcome{std::nullopt, std::make_exception_ptr(diskcore::CancelledError())});
        }
    });
}

// Tools that can work without a scan are matched first; those below the scan check may dereference
// it. A name that matches no branch ends in scanQuery(), which refuses what it does not know. A
// branch that hands on the callback must return nullopt.
AgentAccessModel::Immediate AgentAccessModel::dispatch(const std::string& name, const AgentJSON& arguments,
                                                       const Gate& passed, ToolDone& done) {
    FeatureHost* model = host();
    const AgentSession& caller = passed.caller;
    const int64_t limit = passed.limit;
    const int64_t offset = passed.offset;
    if (name == "zizarer_status") {
        status(caller, done);
        return std::nullopt;
    }
    if (name == "zizarer_read_skill" && arguments["name"].string()) {
        if (auto procedure = agentbridge::AgentMCP::skill(*arguments["name"].string())) {
            return Object{{"procedure", std::string(*procedure)}};
        }
    }
    if (name == "zizarer_scan_history") {
        scanHistory(limit, done);
        return std::nullopt;
    }
    if (name == "zizarer_changes") {
        savedChanges(arguments, limit, done);
        return std::nullopt;
    }
    if (name == "zizarer_start_scan") {
        return startScan(arguments, caller);
    }
    if (name == "zizarer_cancel_scan") {
        return cancelScan(caller);
    }
    if (name == "zizarer_show") {
        return show(arguments);
    }
    // Held by value, so the jobs below that capture it keep this scan alive even if the window
    // moves on to another one.
    const diskcore::SharedScan scan = model->scan();
    if (!scan) {
        fail(kScanFirst);
    }
    if (name == "zizarer_measure_removal") {
        measureRemoval(arguments, *scan, done);
        return std::nullopt;
    }
    if (name == "zizarer_reveal_path") {
        auto id = arguments["nodeID"].int64();
        if (!validNode(*scan, id)) {
            fail("Choose an existing scan node ID.");
        }
        model->reveal(*id);
        return Object{{"revealed", true}};
    }
    if (name == "zizarer_find_duplicates") {
        auto& duplicates = model->feature<DuplicateReviewModel>();
        if (model->busy() || duplicates.groups().loading) {
            fail("A scan or duplicate search is already running.");
        }
        duplicates.findDuplicates();
        // Read back after the call, so the answer says whether the search really began.
        return Object{{"started", duplicates.groups().loading}};
    }
    if (name == "zizarer_duplicates") {
        const auto& duplicates = model->feature<DuplicateReviewModel>();
        const auto& all = duplicates.groups().value;
        // Only the groups that will be shown are copied for the job: with 1000 groups and a limit
        // of 50, the first 50.
        std::vector<diskcore::DuplicateGroup> groups(
            all.begin(), all.begin() + static_cast<ptrdiff_t>(std::min<size_t>(all.size(), static_cast<size_t>(limit))));
        Object state{{"running", duplicates.groups().loading}, {"searched", duplicates.searched()}};
        // A group may hold thousands of members, each a path to build.
        offThread(
            [state = std::move(state), groups = std::move(groups), scan](const diskcore::CancellationToken&) {
                // The lambda is not mutable, so its captured state is const; the groups are added
                // to a copy.
                Object result = state;
                result["groups"] = AgentToolResults::duplicateGroups(groups, scan.get());
                return AgentJSON(std::move(result));
            },
            std::move(done));
        return std::nullopt;
    }
    if (name == "zizarer_move_to_trash" || name == "zizarer_delete_permanently") {
        return requestRemoval(name, arguments, caller);
    }
    // A missing or blank query does not come here: it goes on to scanQuery(), which can still
    // filter by extension or minimum size.
    if (name == "zizarer_search_files" && arguments["query"].string() &&
        !QString::fromStdString(*arguments["query"].string()).trimmed().isEmpty()) {
        searchLikeFindFiles(arguments, scan, limit, offset, done);
        return std::nullopt;
    }
    // The window's Quick Cleanup candidates, from the cleanup guidance's
    // rules: never a folder inside an installed package tree or inside
    // another candidate.
    const NodeIDList offered = model->easyCleanupIDs();
    // Both ID sets are gathered before the job starts, so the job does not touch the window's
    // models.
    NodeIDSet cleanupCandidates(offered.begin(), offered.end());
    NodeIDSet developerRoots;
    for (const auto& group : model->feature<DeveloperReportModel>().groups()) {
        developerRoots.insert(group.rootIDs.begin(), group.rootIDs.end());
    }
    // The shared scan itself, never a copy of its nodes. The summary names
    // the file system that holds the scan as the window does.
    offThread(
        [name, arguments, scan, cleanupCandidates = std::move(cleanupCandidates),
         developerRoots = std::move(developerRoots), limit, offset,
         volumes = model->services().mountedVolumes](const diskcore::CancellationToken& cancel) {
            const std::string fileSystem = name == "zizarer_scan_summary" && volumes
                                               ? fileSystemHolding(scan->rootPath, volumes())
                                               : std::string();
            return AgentToolResults::scanQuery(name, arguments, *scan, cleanupCandidates, developerRoots, limit, offset,
                                               cancel, fileSystem);
        },
        std::move(done));
    return std::nullopt;
}

void AgentAccessModel::setFileSearchService(std::unique_ptr<FilenameSearchService> service) {
    // A new holder rather than a new service in the old one: a search already running keeps the
    // old holder, with its service and lock, until it ends.
    m_fileSearch = std::make_shared<FileSearch>();
    m_fileSearch->service = std::move(service);
}

void AgentAccessModel::searchLikeFindFiles(const AgentJSON& arguments, const diskcore::SharedScan& scan,
                                           int64_t limit, int64_t offset, ToolDone& done) {
    // The default engine is made at the first search, unless a service was set before.
    if (!m_fileSearch) {
        setFileSearchService(std::make_unique<SeekfoldEngine>());
    }
    // The query goes to the searcher unchanged, as Find Files sends it.
    const std::string identity = host()->filenameSearchIdentity().toString(QUuid::WithoutBraces).toStdString();
    offThread(
        [search = m_fileSearch, arguments, scan, identity, limit, offset](const diskcore::CancellationToken& cancel) {
            FilenameSearchReply reply;
            {
                // Searches may run in several jobs at once but share one service, so the lock lets
                // one through at a time. It covers the search alone; checking the hits needs no
                // lock.
                std::lock_guard guard(search->lock);
                reply = search->service->search(scan, identity, *arguments["query"].string(), 0, cancel);
            }
            if (!reply.ok) {
                throw AgentSecurity::failure(reply.error.value_or(SeekfoldEngine::kFailed));
            }
            std::vector<int64_t> hits;
            // The reply is checked against the scan before its IDs are used as node indexes.
            for (const FilenameSearchHit& hit : FilenameSearchModel::checkedHits(*scan, reply).hits) {
                hits.push_back(hit.id);
            }
            return AgentToolResults::searchHits(arguments, *scan, hits, limit, offset);
        },
        std::move(done));
}

void AgentAccessModel::measureRemoval(const AgentJSON& arguments, const diskcore::ScanResult& scan, ToolDone& done) {
    const AgentJSON::Array* ids = arguments["nodeIDs"].array();
    std::set<int64_t> unique;
    bool valid = ids && !ids->empty() && ids->size() <= 20;
    // Stops at the first bad ID, and does not run at all if the list is missing, empty or longer
    // than 20. The length counts repeats, so 21 copies of one ID are refused.
    for (size_t i = 0; valid && i < ids->size(); ++i) {
        auto id = (*ids)[i].int64();
        valid = validNode(scan, id) && scan.nodes[static_cast<size_t>(*id)].hasParent();
        if (valid) {
            // Repeats collapse here: [7, 3, 7] measures nodes 3 and 7 once each.
            unique.insert(*id);
        }
    }
    if (!valid) {
        fail("Choose 1–20 existing non-root scan node IDs.");
    }
    std::vector<std::string> paths;
    // The scan is a plain reference that the job does not keep alive, so the paths are built now
    // and the job gets just the strings.
    for (int64_t id : unique) {
        paths.push_back(scan.path(id));
    }
    offThread(
        [paths = std::move(paths), excluded = host()->excludedFolders()](const diskcore::CancellationToken& cancel) {
            auto report = diskcore::RemovalMeasurement::measure(paths, excluded, 5000000, cancel);
            // The report comes in the disk library's own JSON type; writing it as text and parsing
            // that turns it into the agent's type.
            return AgentJSON::decode(diskcore::json::dump(diskcore::liveremovaljson::encode(report), false));
        },
        std::move(done));
}

void AgentAccessModel::status(const AgentSession& caller, ToolDone& done) {
    FeatureHost* model = host();
    const auto granted = caller.permissions();
    AgentJSON::Array requests;
    for (const auto& r : m_reviews) {
        // A session sees its own requests, not those of other agents.
        if (r.sessionID == caller.id) {
            requests.push_back(r.json());
        }
    }
    const auto& scan = model->scan();
    const auto& free = model->volumeFree();
    // All that comes from the model is read here, before the job; the drives are added there.
    // Without a scan, or without a known free size, the member is null rather than absent.
    Object result{
        {"agent", caller.name},
        {"role", std::string(agentbridge::title(caller.role))},
        {"permissions", AgentJSON::Array(granted.begin(), granted.end())},
        {"scanning", model->isScanning()},
        {"busy", model->busy()},
        {"workspace", std::string(rawValue(model->workspace()))},
        {"scanRoot", scan ? AgentJSON(scan->rootPath) : AgentJSON()},
        {"drivesMeasuredAt",
         AgentToolResults::iso8601(std::chrono::duration<double>(now().time_since_epoch()).count())},
        {"scanFreeBytes", free ? AgentJSON::integer(*free) : AgentJSON()},
        {"approvedScanRoots", AgentJSON::Array(m_approvedRoots.begin(), m_approvedRoots.end())},
        {"requests", requests},
        {"procedures", AgentJSON::Array{"skill://zizarer/free-up-space", "skill://zizarer/investigate-growth"}},
    };
    auto reader = m_driveReader ? m_driveReader : [] { return diskcore::DriveMonitor::readCapacities(); };
    // The volume inventory may wait on a slow mount.
    offThread(
        [result = std::move(result), reader](const diskcore::CancellationToken&) {
            Object out = result;
            out["drives"] = AgentToolResults::drives(reader());
            return AgentJSON(std::move(out));
        },
        std::move(done));
}

AgentJSON AgentAccessModel::show(const AgentJSON& arguments) {
    FeatureHost* model = host();
    if (model->busy()) {
        fail("A native storage operation is in progress.");
    }
    // The section is applied before the node, so when both are given the node's Storage view is
    // the one left open. The answer reads the workspace back afterwards.
    if (const std::string* section = arguments["section"].string()) {
        const QString wanted = QString::fromStdString(*section);
        const std::vector<Workspace> workspaces = allWorkspaces();
        // Names match whatever their case. The length is passed along because a string view need
        // not end in a zero byte.
        auto it = std::find_if(workspaces.begin(), workspaces.end(), [&](Workspace w) {
            return QString::fromUtf8(rawValue(w).data(), static_cast<qsizetype>(rawValue(w).size()))
                       .compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (it == workspaces.end()) {
            fail("Unknown section. Use the workspace names from Zizarer.");
        }
        model->setWorkspace(*it);
    }
    auto id = arguments["nodeID"].int64();
    // This tool runs before the scan check in dispatch(), so the scan may be null. A missing or
    // unknown node ID is skipped without an error.
    if (const auto& scan = model->scan(); scan && validNode(*scan, id)) {
        model->openStorage(StorageSection::explore);
        model->open(scan->nodes[static_cast<size_t>(*id)]);
    }
    return Object{{"workspace", std::string(rawValue(model->workspace()))}};
}

AgentJSON AgentAccessModel::startScan(const AgentJSON& arguments, const AgentSession& caller) {
    FeatureHost* model = host();
    // The coordinator's row says what holds an agent's scan back, and in
    // which sentence.
    if (auto reason = model->work().blockReason(WorkRequest::agentScan)) {
        fail(reason->c_str());
    }
    const std::string* root = arguments["root"].string();
    // The root must be an absolute path. A zero byte is refused because C path functions stop at
    // it and would read "/a\0b" as "/a".
    if (!root || root->empty() || root->front() != '/' || root->find('\0') != std::string::npos) {
        fail("Finish active work and native Cleanup review first.");
    }
    const std::string candidate = resolvedPath(*root);
    // The match is exact: approval of "/data" does not cover "/data/logs". Links are resolved
    // first, so the comparison uses the real location.
    if (std::find(m_approvedRoots.begin(), m_approvedRoots.end(), candidate) == m_approvedRoots.end()) {
        fail("Approve this exact scan root in Zizarer → AI Agents first.");
    }
    // Cleared before the start, so that if no scan version becomes active, no session is left as
    // owner.
    m_scanOwner.reset();
    // The resolved root that passed the check is what is scanned, so a link
    // changed afterwards cannot redirect the scan.
    model->start(candidate, std::nullopt, false, false, false);
    if (auto version = model->activeScanVersion()) {
        m_scanOwner = ScanOwner{caller.id, version->toString().toStdString()};
    }
    return Object{{"started", model->isScanning()}, {"root", candidate}};
}

AgentJSON AgentAccessModel::cancelScan(const AgentSession& caller) {
    FeatureHost* model = host();
    auto version = model->activeScanVersion();
    // Both session and version must match. A scan started later from the window has another
    // version, so an agent cannot cancel it on the strength of an earlier scan of its own.
    if (!m_scanOwner || m_scanOwner->sessionID != caller.id || !version ||
        version->toString().toStdString() != m_scanOwner->version) {
        fail("This session does not own the current scan.");
    }
    model->cancel();
    m_scanOwner.reset();
    return Object{{"cancelRequested", true}};
}

// Checks the whole request, then each node, and files one review entry per distinct node.
// dispatch() has already refused calls without a scan, so the scan is used here without a null
// test.
AgentJSON AgentAccessModel::requestRemoval(const std::string& name, const AgentJSON& arguments,
                                           const AgentSession& caller) {
    FeatureHost* model = host();
    const diskcore::SharedScan scan = model->scan();
    const AgentJSON::Array* ids = arguments["nodeIDs"].array();
    const std::string* reason = arguments["reason"].string();
    if (!ids || ids->empty() || ids->size() > 20 || !reason) {
        fail(kRequestShape);
    }
    std::set<int64_t> unique;
    for (const AgentJSON& id : *ids) {
        auto n = id.int64();
        if (!n) {
            fail(kRequestShape);
        }
        unique.insert(*n);
    }
    // The reason must hold more than white space and at most 1000 characters. The queue check
    // counts the IDs as sent, so three copies of one ID need three free places although they file
    // one entry.
    if (reason->find_first_not_of(" \t\n\r\v\f") == std::string::npos ||
        agentbridge::AgentText::characterCount(*reason) > 1000 ||
        static_cast<size_t>(waitingReviewCount()) + ids->size() > AgentPolicy::kMaximumPendingReviews) {
        fail(kRequestShape);
    }
    const AgentProtectedPaths& protectedPaths = m_protectedPaths.current();
    const diskcore::FolderExclusions exclusions(model->excludedFolders(), true);
    // Entries collect here and join m_reviews after the loop, so one refused node means that none
    // of the request is filed.
    std::vector<AgentReviewRequest> filed;
    const auto at = now();
    for (int64_t id : unique) {
        if (!validNode(*scan, id) || !scan->nodes[static_cast<size_t>(id)].hasParent()) {
            fail("Scan roots and unknown nodes cannot be requested.");
        }
        const std::string path = scan->path(id);
        // The protection checks use the resolved path, so a link to a protected folder is refused
        // like the folder itself. The entry keeps the path as scanned.
        const std::string candidate = resolvedPath(path);
        if (protectedPaths.refuses(candidate) || exclusions.blocksCleanup(candidate)) {
            // Recorded before fail() throws, since nothing after that line would run.
            appendAudit(caller.name, name + " · Protected location refused", true);
            save();
            fail("A protected or excluded path was refused. Nothing was removed.");
        }
        AgentReviewRequest r;
        r.id = AgentSecurity::randomUUID();
        r.sessionID = caller.id;
        r.agent = caller.name;
        r.reason = *reason;
        r.permanent = name == "zizarer_delete_permanently";
        r.path = path;
        // Device and inode say which file the scan saw; the path alone could later name a
        // different one.
        r.device = scan->nodes[static_cast<size_t>(id)].device;
        r.inode = scan->nodes[static_cast<size_t>(id)].inode;
        r.scanStarted = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(scan->started.unixSeconds())));
        r.requestedAt = at;
        filed.push_back(std::move(r));
    }
    AgentJSON::Array requestIDs;
    for (const auto& r : filed) {
        requestIDs.push_back(r.id);
    }
    m_reviews.insert(m_reviews.end(), filed.begin(), filed.end());
    save();
    return Object{{"requestIDs", requestIDs},
                  {"state", "Waiting for owner review in Zizarer → AI Agents. Nothing staged, approved or removed. "
                            "Native Cleanup determines the final action."}};
}

}  // namespace zizarer
