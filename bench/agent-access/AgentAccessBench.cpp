// SPDX-License-Identifier: MIT
// The agent tool executor as the interface thread sees it.
//
//   agent_access_bench [NODES]   (default 2,000,000)
//
// 1. A full policy (100 sessions, 700 requests, 200 audit entries) in a
//    private folder on the build's disk: 200 light tool calls, each timed
//    from entry to its result (gate, audit line, policy save, the tool).
// 2. A scan of NODES nodes loaded into the explorer model: every tool that
//    reads it, called 5 times each; for each, the longest time the call held
//    the interface thread, the longest event-loop stall while it ran, and
//    the time to its result. The anchor of the search and the summary is a
//    bare pass that builds every node's path once.
// Targets: no call holds the thread or stalls the loop 16 ms or more; the
// search with a query and the summary take at most 0.5 s per million nodes.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/StallMeter.h"
#include "../support/SyntheticScan.h"
#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/volumes/DriveMonitor.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/agents/AgentAccessModel.h"
#include "model/agents/AgentPolicy.h"
#include "tools/EventLoopWait.h"

using agentbridge::AgentJSON;
using Object = AgentJSON::Object;
using zizarer::AgentAccessModel;

namespace {

void waitUntil(const std::function<bool()>& done) {
    zizarer::tools::waitUntil(done, 1);
}

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

zizarer::AgentPolicy fullPolicy(std::string& adminID) {
    zizarer::AgentPolicy policy;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 100; ++i) {
        zizarer::AgentSession s;
        s.id = agentbridge::AgentSecurity::randomUUID();
        s.name = "Agent " + std::to_string(i);
        s.tokenHash = agentbridge::AgentSecurity::hash("token-" + std::to_string(i));
        s.role = agentbridge::AgentRole::Admin;
        s.requestedPermissions = {"read", "scan", "navigate", "request_trash", "request_permanent"};
        s.approvedAt = now;
        s.connection = "Private same-account stdio connection";
        policy.sessions.push_back(s);
    }
    adminID = policy.sessions[0].id;
    for (int i = 0; i < 700; ++i) {
        zizarer::AgentReviewRequest r;
        r.id = agentbridge::AgentSecurity::randomUUID();
        r.sessionID = policy.sessions[static_cast<size_t>(i % 100)].id;
        r.agent = policy.sessions[static_cast<size_t>(i % 100)].name;
        r.reason = "Old build output that the project can regenerate; request " + std::to_string(i);
        r.path = "/home/me/projects/app" + std::to_string(i) + "/build/output.bin";
        r.device = 2049;
        r.inode = static_cast<uint64_t>(100000 + i);
        r.scanStarted = now;
        r.requestedAt = now;
        r.pending = i < 500;
        r.outcome = r.pending ? "Waiting for native review" : "Skipped by owner";
        policy.reviews.push_back(r);
    }
    for (int i = 0; i < 200; ++i) {
        policy.audit.push_back(zizarer::AgentAuditEntry{agentbridge::AgentSecurity::randomUUID(), now,
                                                        "Agent " + std::to_string(i % 100), "zizarer_status", false});
    }
    return policy;
}

struct Timing {
    double held = 0;      // longest synchronous part of one call
    double stall = 0;     // longest event-loop gap while the calls ran
    double result = 0;    // longest time to the result
    double resultSum = 0;
    int calls = 0;
    std::string error;
};

Timing measure(AgentAccessModel& agents, StallMeter& meter, const std::string& session, const std::string& tool,
               const AgentJSON& arguments, int rounds) {
    Timing t;
    for (int i = 0; i < rounds; ++i) {
        bool done = false;
        QElapsedTimer clock;
        meter.reset();
        clock.start();
        agents.call(tool, arguments, session, [&](AgentAccessModel::ToolOutcome outcome) {
            done = true;
            if (outcome.error && t.error.empty()) {
                t.error = zizarer::describe(outcome.error);
            }
        });
        t.held = std::max(t.held, ms(clock));
        waitUntil([&] { return done; });
        const double total = ms(clock);
        t.result = std::max(t.result, total);
        t.resultSum += total;
        t.stall = std::max(t.stall, meter.longestMilliseconds());
        ++t.calls;
    }
    return t;
}

void report(const char* label, const Timing& t) {
    std::printf("  %-44s held %6.2f ms  stall %6.2f ms  result max %8.1f ms  mean %8.1f ms%s%s\n", label, t.held,
                t.stall, t.result, t.resultSum / std::max(1, t.calls), t.error.empty() ? "" : "  error: ",
                t.error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: agent_access_bench [NODES]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int64_t count = argc > 1 ? values.whole("NODES", argv[1], 2, 1'000'000'000) : 2000000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QCoreApplication app(argc, argv);
    // On the disk the application writes to, not a memory file system.
    const std::string base = std::filesystem::current_path().string() + "/agent-access-bench." +
                             std::to_string(::getpid());
    std::filesystem::create_directories(base);
    // Declared first, so it goes last: after the model has written what
    // still waited.
    struct RemoveAtExit {
        std::string folder;
        ~RemoveAtExit() { std::filesystem::remove_all(folder); }
    } removeAtExit{base};

    auto prepared = std::make_shared<diskcore::ScanResult>(syntheticScan(count, 0, 1000));
    auto services = zizarer::ExplorerServices::standard();
    services.startupCheck = true;
    services.historyDirectory = base + "/history";
    services.scan = [prepared](const diskcore::ScanOptions&, const diskcore::CancellationToken&,
                               const diskcore::ScanProgressCallback&) {
        diskcore::ScanResult copy = *prepared;
        copy.started = diskcore::Date::now();
        return copy;
    };
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(services, platform);
    StallMeter meter;

    AgentAccessModel agents(&model, base + "/agents", 0);
    std::string admin;
    agents.adoptPolicy(fullPolicy(admin));
    agents.setDriveReader([] { return diskcore::DriveMonitor::readCapacities(); });
    const double policyBytes = static_cast<double>(
        zizarer::AgentPolicy{agents.sessions(), agents.reviews(), agents.audit(), {}, {}}.json().encoded().size());

    std::printf("full policy (100 sessions, 700 requests, 200 audit entries, %.0f KiB), no scan:\n",
                policyBytes / 1024);
    {
        std::vector<double> held;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            bool done = false;
            agents.call("zizarer_show", Object{}, admin, [&](AgentAccessModel::ToolOutcome) { done = true; });
            held.push_back(ms(clock));
            waitUntil([&] { return done; });
        }
        std::sort(held.begin(), held.end());
        std::printf("  %-44s median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", "zizarer_show (gate, audit, save)",
                    held[held.size() / 2], held[held.size() * 99 / 100], held.back());
        QElapsedTimer clock;
        clock.start();
        agents.save();
        std::printf("  %-44s %6.2f ms\n", "one save() alone", ms(clock));
    }

    QElapsedTimer load;
    load.start();
    model.start("/synthetic", std::nullopt, false, false, false);
    waitUntil([&] { return !model.busy() && model.scan(); });
    model.waitForWorkers();
    QCoreApplication::processEvents();
    std::printf("\n%lld-node scan loaded in %.0f ms; each tool 5 times:\n", static_cast<long long>(count), ms(load));

    // The anchor: every node's path built once, nothing else.
    {
        const auto& scan = *model.scan();
        QElapsedTimer clock;
        clock.start();
        size_t bytes = 0;
        for (int64_t id = 0; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
            bytes += scan.path(id).size();
        }
        std::printf("  %-44s %8.1f ms (%zu path bytes)\n", "anchor: build every path once", ms(clock), bytes);
    }
    // The stall anchor: the same path pass on a plain thread of its own, the
    // event loop turning meanwhile. Stalls seen here belong to the machine
    // (two cores for the loop, the worker and whatever else runs there).
    for (int round = 0; round < 3; ++round) {
        const auto& scan = *model.scan();
        std::atomic<bool> finished{false};
        meter.reset();
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            size_t bytes = 0;
            for (int64_t id = 0; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
                bytes += scan.path(id).size();
            }
            finished = bytes > 0;
        });
        waitUntil([&] { return finished.load(); });
        worker.join();
        std::printf("  %-44s %8.1f ms, longest stall %6.2f ms\n", "anchor: the same pass on a bare thread",
                    ms(clock), meter.longestMilliseconds());
    }
    struct Call {
        const char* label;
        const char* tool;
        AgentJSON arguments;
    };
    const Call calls[] = {
        {"zizarer_search_files query \"item7\"", "zizarer_search_files", Object{{"query", "item7"}}},
        {"zizarer_search_files query \"ITEM12\" + .dat", "zizarer_search_files",
         Object{{"query", "ITEM12"}, {"extension", ".DAT"}}},
        {"zizarer_search_files minimumBytes only", "zizarer_search_files", Object{{"minimumBytes", 300000}}},
        {"zizarer_scan_summary limit 200", "zizarer_scan_summary", Object{{"limit", 200}}},
        {"zizarer_list_folder root limit 200", "zizarer_list_folder", Object{{"nodeID", 0}, {"limit", 200}}},
        {"zizarer_cleanup_suggestions", "zizarer_cleanup_suggestions", Object{}},
        {"zizarer_dev_artifacts", "zizarer_dev_artifacts", Object{}},
        {"zizarer_duplicates", "zizarer_duplicates", Object{}},
        {"zizarer_status (drives read on a worker)", "zizarer_status", Object{}},
        {"zizarer_scan_history", "zizarer_scan_history", Object{}},
        {"zizarer_show node 1", "zizarer_show", Object{{"nodeID", 1}}},
        {"zizarer_reveal_path node 1", "zizarer_reveal_path", Object{{"nodeID", 1}}},
    };
    double worstHeld = 0;
    double worstStall = 0;
    double searchAndSummary = 0;
    for (const Call& c : calls) {
        Timing t = measure(agents, meter, admin, c.tool, c.arguments, 5);
        report(c.label, t);
        worstHeld = std::max(worstHeld, t.held);
        worstStall = std::max(worstStall, t.stall);
        if (std::string(c.tool) == "zizarer_scan_summary" ||
            (std::string(c.tool) == "zizarer_search_files" && c.arguments["query"].string())) {
            searchAndSummary = std::max(searchAndSummary, t.result);
        }
    }
    const double perMillion = searchAndSummary / (static_cast<double>(count) / 1e6);
    std::printf("\nworst held %.2f ms, worst stall %.2f ms (target < 16); search/summary %.0f ms per million nodes "
                "(target <= 500)\n",
                worstHeld, worstStall, perMillion);
    return worstHeld < 16 && worstStall < 16 && perMillion <= 500 ? 0 : 1;
}
