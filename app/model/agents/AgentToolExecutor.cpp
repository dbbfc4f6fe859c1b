// SPDX-License-Identifier: MIT
// The tool executor: the gate every agent tool call passes, and the tools.
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <set>

#include "agentbridge/catalog/AgentTool.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/text/AgentText.h"
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/scan/FolderExclusions.h"
#include "model/ExplorerModel.h"
#include "model/agents/AgentAccessModel.h"
#include "model/agents/AgentProtectedPaths.h"

namespace zizarer {

using agentbridge::AgentJSON;
namespace AgentSecurity = agentbridge::AgentSecurity;
using Object = AgentJSON::Object;

namespace {

constexpr const char* kDenied = "This session lacks permission. Review its role in Zizarer → AI Agents.";
constexpr const char* kInvalidArguments = "Invalid tool arguments.";
constexpr const char* kScanFirst = "Scan a location in Zizarer first.";
constexpr const char* kUnsupported = "Invalid tool arguments or unsupported tool.";
constexpr const char* kRequestShape =
    "Provide 1–20 scan node IDs and a brief reason, or review the waiting queue first.";

[[noreturn]] void fail(const char* message) {
    throw AgentSecurity::failure(message);
}

std::string iso8601(double unixSeconds) {
    std::time_t t = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string iso8601(std::chrono::system_clock::time_point at) {
    return iso8601(std::chrono::duration<double>(at.time_since_epoch()).count());
}

AgentJSON nodeItem(const diskcore::ScanResult& scan, int64_t id) {
    const auto& n = scan.nodes[static_cast<size_t>(id)];
    return Object{{"nodeID", AgentJSON::integer(id)},
                  {"path", scan.path(id)},
                  {"directory", n.isDirectory},
                  {"logicalBytes", AgentJSON::integer(n.logicalBytes)},
                  {"attributedBytes", AgentJSON::integer(n.allocatedBytes)},
                  {"modified", iso8601(n.modified.unixSeconds())}};
}

AgentJSON page(const diskcore::ScanResult& scan, std::vector<int64_t> matches, int64_t limit, int64_t offset) {
    std::stable_sort(matches.begin(), matches.end(), [&](int64_t a, int64_t b) {
        return scan.nodes[static_cast<size_t>(a)].allocatedBytes > scan.nodes[static_cast<size_t>(b)].allocatedBytes;
    });
    const int64_t total = static_cast<int64_t>(matches.size());
    AgentJSON::Array items;
    for (int64_t i = std::min(total, offset); i < total && static_cast<int64_t>(items.size()) < limit; ++i) {
        items.push_back(nodeItem(scan, matches[static_cast<size_t>(i)]));
    }
    return Object{{"total", AgentJSON::integer(total)}, {"offset", AgentJSON::integer(offset)}, {"items", items}};
}

bool validNode(const diskcore::ScanResult& scan, std::optional<int64_t> id) {
    return id && *id >= 0 && *id < static_cast<int64_t>(scan.nodes.size());
}

AgentJSON scanQuery(const std::string& name, const AgentJSON& arguments, const diskcore::ScanResult& scan,
                    const NodeIDSet& quickWins, const NodeIDSet& developerRoots, int64_t limit, int64_t offset) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    if (name == "zizarer_scan_summary") {
        std::vector<int64_t> ids;
        for (int64_t i = 1; i < count; ++i) {
            ids.push_back(i);
        }
        std::stable_sort(ids.begin(), ids.end(), [&](int64_t a, int64_t b) {
            return scan.nodes[static_cast<size_t>(a)].allocatedBytes > scan.nodes[static_cast<size_t>(b)].allocatedBytes;
        });
        AgentJSON::Array largest;
        for (size_t i = 0; i < ids.size() && static_cast<int64_t>(i) < limit; ++i) {
            largest.push_back(nodeItem(scan, ids[i]));
        }
        return Object{{"root", scan.rootPath},
                      {"scanStarted", iso8601(scan.started.unixSeconds())},
                      {"allocatedBytes", AgentJSON::integer(count ? scan.nodes[0].allocatedBytes : 0)},
                      {"logicalBytes", AgentJSON::integer(count ? scan.nodes[0].logicalBytes : 0)},
                      {"skipped", AgentJSON::integer(scan.skipped)},
                      {"largest", largest},
                      {"accounting",
                       "Attributed scan allocation; APFS sharing and snapshots can reduce actual reclaimed space."}};
    }
    if (name == "zizarer_list_folder") {
        auto id = arguments["nodeID"].int64();
        if (!validNode(scan, id) || !scan.nodes[static_cast<size_t>(*id)].isDirectory) {
            fail("Choose a scanned directory node ID.");
        }
        return page(scan, scan.children(*id).toVector(), limit, offset);
    }
    if (name == "zizarer_search_files") {
        const QString query =
            arguments["query"].string() ? QString::fromStdString(*arguments["query"].string()) : QString();
        std::string extension = arguments["extension"].string() ? *arguments["extension"].string() : "";
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        extension.erase(0, extension.find_first_not_of('.'));
        while (!extension.empty() && extension.back() == '.') {
            extension.pop_back();
        }
        const int64_t threshold = arguments["minimumBytes"].int64().value_or(0);
        std::vector<int64_t> matches;
        for (int64_t i = 0; i < count; ++i) {
            const auto& n = scan.nodes[static_cast<size_t>(i)];
            if (n.allocatedBytes < threshold) {
                continue;
            }
            if (!extension.empty()) {
                std::string nodeName(n.name);
                auto dot = nodeName.rfind('.');
                if (n.isDirectory || dot == std::string::npos || dot == 0) {
                    continue;
                }
                std::string own = nodeName.substr(dot + 1);
                std::transform(own.begin(), own.end(), own.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (own != extension) {
                    continue;
                }
            }
            if (!query.isEmpty() &&
                !QString::fromStdString(scan.path(i)).contains(query, Qt::CaseInsensitive)) {
                continue;
            }
            matches.push_back(i);
        }
        return page(scan, std::move(matches), limit, offset);
    }
    if (name == "zizarer_cleanup_suggestions" || name == "zizarer_dev_artifacts") {
        const NodeIDSet& ids = name == "zizarer_cleanup_suggestions" ? quickWins : developerRoots;
        std::vector<int64_t> matches;
        for (int64_t id : ids) {
            if (id >= 0 && id < count) {
                matches.push_back(id);
            }
        }
        return page(scan, std::move(matches), limit, offset);
    }
    fail(kUnsupported);
}

}  // namespace

AgentJSON AgentAccessModel::call(const std::string& name, const AgentJSON& arguments, const std::string& sessionID) {
    const auto& catalog = agentbridge::AgentTool::catalog();
    auto tool = std::find_if(catalog.begin(), catalog.end(), [&](const auto& t) { return t.name == name; });
    AgentSession* s = session(sessionID);
    if (!s || s->revokedAt || tool == catalog.end() || !s->permissions().count(tool->permission)) {
        if (s) {
            s->blocked += 1;
            appendAudit(s->name, agentbridge::AgentText::firstCharacters(name, 100) + " · Permission denied", true);
            save();
        }
        fail(kDenied);
    }
    const auto* object = arguments.object();
    if (!object) {
        fail(kInvalidArguments);
    }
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
    if (!explorer()) {
        fail("Zizarer window is unavailable.");
    }
    int64_t limit = 50;
    if (auto n = arguments["limit"].int64()) {
        limit = std::clamp<int64_t>(*n, 1, 200);
    }
    int64_t offset = std::max<int64_t>(arguments["offset"].int64().value_or(0), 0);
    s->lastAction = name;
    s->lastActionAt = now();
    const AgentSession caller = *s;
    appendAudit(caller.name, name, false);
    save();
    return dispatch(name, arguments, caller, limit, offset);
}

AgentJSON AgentAccessModel::dispatch(const std::string& name, const AgentJSON& arguments,
                                     const AgentSession& caller, int64_t limit, int64_t offset) {
    ExplorerModel* model = explorer();
    if (name == "zizarer_status") {
        return status(caller);
    }
    if (name == "zizarer_read_skill" && arguments["name"].string()) {
        if (auto procedure = agentbridge::AgentMCP::skill(*arguments["name"].string())) {
            return Object{{"procedure", std::string(*procedure)}};
        }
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
    const diskcore::SharedScan scan = model->scan();
    if (!scan) {
        fail(kScanFirst);
    }
    if (name == "zizarer_measure_removal") {
        return measureRemoval(arguments, *scan);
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
        if (model->busy() || model->duplicatesLoading()) {
            fail("A scan or duplicate search is already running.");
        }
        model->findDuplicates();
        return Object{{"started", model->duplicatesLoading()}};
    }
    if (name == "zizarer_duplicates") {
        AgentJSON::Array groups;
        for (const auto& group : model->duplicateGroups()) {
            if (static_cast<int64_t>(groups.size()) >= limit) {
                break;
            }
            AgentJSON::Array ids;
            AgentJSON::Array members;
            for (int64_t id : group.nodeIDs()) {
                ids.push_back(AgentJSON::integer(id));
                if (validNode(*scan, id)) {
                    const auto& n = scan->nodes[static_cast<size_t>(id)];
                    members.push_back(Object{{"nodeID", AgentJSON::integer(id)},
                                             {"path", scan->path(id)},
                                             {"modified", iso8601(n.modified.unixSeconds())},
                                             {"logicalBytes", AgentJSON::integer(n.logicalBytes)},
                                             {"allocatedBytes", AgentJSON::integer(n.allocatedBytes)}});
                }
            }
            groups.push_back(Object{{"id", group.id()},
                                    {"nodeIDs", ids},
                                    {"members", members},
                                    {"wastedBytes", AgentJSON::integer(group.wastedBytes())}});
        }
        return Object{{"running", model->duplicatesLoading()},
                      {"searched", model->duplicatesSearched()},
                      {"groups", groups}};
    }
    if (name == "zizarer_move_to_trash" || name == "zizarer_delete_permanently") {
        return requestRemoval(name, arguments, caller);
    }
    NodeIDSet quickWins;
    for (const auto& node : model->quickWinNodes()) {
        quickWins.insert(node.id);
    }
    NodeIDSet developerRoots;
    for (const auto& group : model->developerGroups()) {
        developerRoots.insert(group.rootIDs.begin(), group.rootIDs.end());
    }
    return scanQuery(name, arguments, *scan, quickWins, developerRoots, limit, offset);
}

AgentJSON AgentAccessModel::measureRemoval(const AgentJSON& arguments, const diskcore::ScanResult& scan) {
    const AgentJSON::Array* ids = arguments["nodeIDs"].array();
    std::set<int64_t> unique;
    bool valid = ids && !ids->empty() && ids->size() <= 20;
    for (size_t i = 0; valid && i < ids->size(); ++i) {
        auto id = (*ids)[i].int64();
        valid = validNode(scan, id) && scan.nodes[static_cast<size_t>(*id)].hasParent();
        if (valid) {
            unique.insert(*id);
        }
    }
    if (!valid) {
        fail("Choose 1–20 existing non-root scan node IDs.");
    }
    std::vector<std::string> paths;
    for (int64_t id : unique) {
        paths.push_back(scan.path(id));
    }
    diskcore::CancellationToken cancel;
    auto report = diskcore::RemovalMeasurement::measure(paths, explorer()->excludedFolders(), 5000000, cancel);
    return AgentJSON::decode(diskcore::json::dump(diskcore::liveremovaljson::encode(report), false));
}

AgentJSON AgentAccessModel::status(const AgentSession& caller) {
    ExplorerModel* model = explorer();
    const auto granted = caller.permissions();
    AgentJSON::Array requests;
    for (const auto& r : m_reviews) {
        if (r.sessionID == caller.id) {
            requests.push_back(r.json());
        }
    }
    const auto& scan = model->scan();
    const auto& free = model->volumeFree();
    return Object{
        {"agent", caller.name},
        {"role", std::string(agentbridge::title(caller.role))},
        {"permissions", AgentJSON::Array(granted.begin(), granted.end())},
        {"scanning", model->isScanning()},
        {"busy", model->busy()},
        {"workspace", std::string(rawValue(model->workspace()))},
        {"scanRoot", scan ? AgentJSON(scan->rootPath) : AgentJSON()},
        {"drivesMeasuredAt", iso8601(now())},
        {"drives", AgentJSON::Array{}},
        {"scanFreeBytes", free ? AgentJSON::integer(*free) : AgentJSON()},
        {"approvedScanRoots", AgentJSON::Array(m_approvedRoots.begin(), m_approvedRoots.end())},
        {"requests", requests},
        {"procedures", AgentJSON::Array{"skill://zizarer/free-up-space", "skill://zizarer/investigate-growth"}},
    };
}

AgentJSON AgentAccessModel::show(const AgentJSON& arguments) {
    ExplorerModel* model = explorer();
    if (model->busy()) {
        fail("A native storage operation is in progress.");
    }
    if (const std::string* section = arguments["section"].string()) {
        const QString wanted = QString::fromStdString(*section);
        auto it = std::find_if(allWorkspaces.begin(), allWorkspaces.end(), [&](Workspace w) {
            return QString::fromUtf8(rawValue(w).data(), static_cast<qsizetype>(rawValue(w).size()))
                       .compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (it == allWorkspaces.end()) {
            fail("Unknown section. Use the workspace names from Zizarer.");
        }
        model->setWorkspace(*it);
    }
    auto id = arguments["nodeID"].int64();
    if (const auto& scan = model->scan(); scan && validNode(*scan, id)) {
        model->openStorage(StorageSection::explore);
        model->open(scan->nodes[static_cast<size_t>(*id)]);
    }
    return Object{{"workspace", std::string(rawValue(model->workspace()))}};
}

AgentJSON AgentAccessModel::startScan(const AgentJSON& arguments, const AgentSession& caller) {
    ExplorerModel* model = explorer();
    const std::string* root = arguments["root"].string();
    if (model->busy() || model->isScanning() || (model->macTools() && model->macTools()->isBusy()) ||
        !model->staged().empty() || !root || root->empty() || root->front() != '/' ||
        root->find('\0') != std::string::npos) {
        fail("Finish active work and native Cleanup review first.");
    }
    const std::string candidate = resolvedPath(*root);
    if (std::find(m_approvedRoots.begin(), m_approvedRoots.end(), candidate) == m_approvedRoots.end()) {
        fail("Approve this exact scan root in Zizarer → AI Agents first.");
    }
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
    ExplorerModel* model = explorer();
    auto version = model->activeScanVersion();
    if (!m_scanOwner || m_scanOwner->sessionID != caller.id || !version ||
        version->toString().toStdString() != m_scanOwner->version) {
        fail("This session does not own the current scan.");
    }
    model->cancel();
    m_scanOwner.reset();
    return Object{{"cancelRequested", true}};
}

AgentJSON AgentAccessModel::requestRemoval(const std::string& name, const AgentJSON& arguments,
                                           const AgentSession& caller) {
    ExplorerModel* model = explorer();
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
    if (reason->find_first_not_of(" \t\n\r\v\f") == std::string::npos ||
        agentbridge::AgentText::characterCount(*reason) > 1000 ||
        static_cast<size_t>(waitingReviewCount()) + ids->size() > AgentPolicy::kMaximumPendingReviews) {
        fail(kRequestShape);
    }
    const AgentProtectedPaths protectedPaths = AgentProtectedPaths::current();
    const diskcore::FolderExclusions exclusions(model->excludedFolders(), true);
    std::vector<AgentReviewRequest> filed;
    const auto at = now();
    for (int64_t id : unique) {
        if (!validNode(*scan, id) || !scan->nodes[static_cast<size_t>(id)].hasParent()) {
            fail("Scan roots and unknown nodes cannot be requested.");
        }
        const std::string path = scan->path(id);
        const std::string candidate = resolvedPath(path);
        if (protectedPaths.refuses(candidate) || exclusions.blocksCleanup(candidate)) {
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
