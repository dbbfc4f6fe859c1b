// SPDX-License-Identifier: MIT
// The Projects page and its review model with many records on the offscreen
// platform: the longest event-loop stall while a review is published, a
// project is focused, an artefact is ticked and the sort changes, each step
// posted to the event loop as the model or a control would run it, with the
// page's repaint after it. A review is published the model's own way: the
// owner's Refresh starts it, the review engine (here handing back prepared
// records) runs on the model's worker and its outcome is published on the
// interface thread. Per step: the longest stall, the longest single event on
// the interface thread (wall time and the thread's processor time) and, for
// the steps a control runs, its handler alone (wall and processor time).
//
//   projects_page_bench [PROJECTS] [ARTEFACTS_PER_PROJECT] [ROUNDS]
//   (default 5,000 projects with 4 artefacts each: 20,000 artefacts, 5 rounds)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/HoldMeter.h"
#include "../support/PreparedScan.h"
#include "../support/StallMeter.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/projects/ProjectReviewModel.h"
#include "pages/projects/ProjectPurgeView.h"
#include "tools/EventLoopWait.h"

namespace {

using diskcore::ProjectPurgeArtifact;
using diskcore::ProjectPurgeRecord;

constexpr const char* kArtefactNames[] = {"node_modules", "dist", "target", ".venv", "build", ".next"};

// root/projectN/<artefact>/blob for every project; the artefacts' sizes and
// dates vary so that both sorts reorder the ledger.
diskcore::ScanResult projectsScan(int projects, int artefacts) {
    diskcore::ScanResult scan;
    scan.rootPath = "/synthetic";
    diskcore::DiskNodeRecord root;
    root.name = "synthetic";
    root.isDirectory = true;
    scan.append(root);
    std::vector<int64_t> rootChildren;
    int64_t next = 1;
    int64_t rootTotal = 0;
    for (int p = 0; p < projects; ++p) {
        const int64_t project = next++;
        rootChildren.push_back(project);
        diskcore::DiskNodeRecord folder;
        folder.id = project;
        folder.parent = 0;
        folder.isDirectory = true;
        folder.name = "project" + std::to_string(p);
        folder.modified = diskcore::Date{700'000'000.0 + (p * 7919 % 5000) * 3600.0};
        scan.append(folder);
        std::vector<int64_t> children;
        int64_t projectTotal = 0;
        for (int a = 0; a < artefacts; ++a) {
            const int64_t artefact = next++;
            const int64_t blob = next++;
            const int64_t bytes = 4096 * (1 + (artefact * 104729) % 997);
            diskcore::DiskNodeRecord dir;
            dir.id = artefact;
            dir.parent = project;
            dir.isDirectory = true;
            dir.name = kArtefactNames[a % std::size(kArtefactNames)];
            dir.allocatedBytes = dir.logicalBytes = bytes;
            dir.modified = folder.modified;
            dir.children = {blob};
            scan.append(dir);
            diskcore::DiskNodeRecord file;
            file.id = blob;
            file.parent = artefact;
            file.name = "blob";
            file.allocatedBytes = file.logicalBytes = bytes;
            file.modified = folder.modified;
            scan.append(file);
            children.push_back(artefact);
            projectTotal += bytes;
        }
        scan.setChildren(project, children);
        scan.nodes[static_cast<size_t>(project)].allocatedBytes = projectTotal;
        scan.nodes[static_cast<size_t>(project)].logicalBytes = projectTotal;
        rootTotal += projectTotal;
    }
    scan.setChildren(0, rootChildren);
    scan.nodes[0].allocatedBytes = rootTotal;
    scan.nodes[0].logicalBytes = rootTotal;
    return scan;
}

// The review of that scan: every project with its artefacts, one in three
// protected (an unproven rebuild), the rest stageable.
std::vector<ProjectPurgeRecord> projectRecords(const diskcore::ScanResult& scan, int generation) {
    std::vector<ProjectPurgeRecord> records;
    for (int64_t project : scan.children(0)) {
        const auto& folder = scan.nodes[static_cast<size_t>(project)];
        ProjectPurgeRecord record;
        record.project.id = project;
        record.project.name = std::string(folder.name);
        record.signatures = {"package.json"};
        record.newestModified = diskcore::Date{folder.modified.secondsSinceReferenceDate + generation};
        for (int64_t artefact : scan.children(project)) {
            ProjectPurgeArtifact a;
            a.finding.id = artefact;
            a.finding.projectID = project;
            a.finding.category = diskcore::DeveloperCategory::nodeModules;
            a.finding.allocatedBytes = scan.nodes[static_cast<size_t>(artefact)].allocatedBytes;
            a.finding.tool = "npm";
            a.finding.evidence = "package.json beside node_modules";
            a.finding.consequence = "npm install restores it";
            a.finding.confidence = "High";
            if (artefact % 3 == 0) {
                a.protections = {diskcore::ProjectPurgeProtection::unprovenRebuildability};
            } else {
                a.rebuildabilityEvidence = "package-lock.json";
            }
            record.project.allocatedBytes += a.finding.allocatedBytes;
            record.project.findingIDs.push_back(artefact);
            record.artifacts.push_back(std::move(a));
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The time the last step's own handler took, before the repaint, in wall
// time and in the interface thread's processor time.
double g_handler = 0;
double g_handlerCpu = 0;

using BenchApplication = HoldTiming<QApplication>;
BenchApplication* g_app = nullptr;

// Runs `step` from the event loop, waits for `done` (work it started
// elsewhere), then lets the page repaint; returns the longest stall seen
// meanwhile.
double stallOf(StallMeter& meter, const std::function<void()>& step, const std::function<bool()>& done = {}) {
    QApplication::processEvents();
    meter.reset();
    g_app->reset();
    // The meter notes a turn before the step runs, so that the step's own
    // turn is measured.
    QElapsedTimer before;
    before.start();
    while (before.elapsed() < 3) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    bool ran = false;
    QTimer::singleShot(0, [&] {
        QElapsedTimer handler;
        handler.start();
        const int64_t cpu = holdmeter::threadCpuNanoseconds();
        step();
        g_handler = static_cast<double>(handler.nsecsElapsed()) / 1e6;
        g_handlerCpu = static_cast<double>(holdmeter::threadCpuNanoseconds() - cpu) / 1e6;
        ran = true;
    });
    zizarer::tools::waitUntil([&] { return ran && (!done || done()); }, 1);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 60) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return meter.longestMilliseconds();
}

struct Worst {
    const char* name;
    double worst = 0;
    double handler = 0;
    std::vector<double> all;
    void add(double value) {
        worst = std::max(worst, value);
        handler = std::max(handler, g_handler);
        handlers.push_back(g_handler);
        handlerCpus.push_back(g_handlerCpu);
        events.push_back(g_app->longestWallMilliseconds());
        eventCpus.push_back(g_app->longestCpuMilliseconds());
        all.push_back(value);
    }
    std::vector<double> handlers, handlerCpus, events, eventCpus;
    double median() const { return medianOf(all); }
    double handlerMedian() const { return medianOf(handlers); }
    void print() const {
        std::printf("%-20s stall: worst %6.2f ms, median %5.2f ms; handler alone: worst %6.2f ms, median %5.2f ms "
                    "(%zu)\n",
                    name, worst, median(), handler, handlerMedian(), all.size());
        std::printf("%-20s longest event: worst %6.2f ms (%6.2f ms on the processor), median %5.2f ms (%5.2f ms on "
                    "the processor); handler on the processor: worst %6.2f ms, median %5.2f ms\n",
                    "", *std::max_element(events.begin(), events.end()),
                    *std::max_element(eventCpus.begin(), eventCpus.end()), medianOf(events), medianOf(eventCpus),
                    *std::max_element(handlerCpus.begin(), handlerCpus.end()), medianOf(handlerCpus));
    }
    static double medianOf(std::vector<double> sorted) {
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: projects_page_bench [PROJECTS] [ARTEFACTS_PER_PROJECT] [ROUNDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int projects = argc > 1 ? static_cast<int>(values.whole("PROJECTS", argv[1], 1, 10'000'000)) : 5000;
    const int artefacts = argc > 2 ? static_cast<int>(values.whole("ARTEFACTS_PER_PROJECT", argv[2], 1, 1000)) : 4;
    const int rounds = argc > 3 ? static_cast<int>(values.whole("ROUNDS", argv[3], 1, 100'000)) : 5;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    g_app = &app;

    auto prepared = std::make_shared<const diskcore::ScanResult>(projectsScan(projects, artefacts));
    auto services = servicesScanning(prepared);
    // The review engine hands back the records of the current round (a copy
    // per pass, on the model's worker) and finds no git evidence.
    auto published = std::make_shared<std::vector<ProjectPurgeRecord>>();
    auto& reviewEngine = services.engines.edit(zizarer::ProjectReviewEngine::system());
    reviewEngine.build = [published](const diskcore::ScanResult&, const diskcore::DeveloperReport&,
                                     const zizarer::ProjectReviewEngine::ProbeMap&, diskcore::Date,
                                     const diskcore::CancellationCheck&) { return *published; };
    reviewEngine.gitEvidence = [](const diskcore::ScanResult&, const auto&,
                                  const diskcore::CancellationToken&) {
        return std::map<int64_t, diskcore::ProjectPurgeGitEvidence>();
    };
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(services, platform);
    model.start("/synthetic", std::nullopt, false, false, false);
    zizarer::tools::waitUntil([&] { return model.scan() && !model.busy() && !model.isScanning(); }, 1);
    const auto scan = model.scan();

    zizarer::ProjectReviewModel& review = model.feature<zizarer::ProjectReviewModel>();
    zizarer::ProjectPurgeActions actions;
    actions.onRecoveryPlan = [&review](int64_t id, const std::optional<std::string>& plan) {
        return review.recordProjectRecoveryPlan(id, plan);
    };
    actions.onStageArtifactIDs = [](const std::vector<int64_t>&) {};
    zizarer::ProjectPurgeView page(review, std::move(actions));
    page.resize(1100, 900);
    page.show();
    QApplication::processEvents();
    StallMeter meter;

    Worst idle{"an empty step"}, publish{"publishing a review"}, focus{"focusing a project"}, tick{"ticking an artefact"},
        sort{"changing the sort"};
    for (int round = 0; round < rounds; ++round) {
        // Each round publishes a review that differs from the last (dates),
        // as a new review of the same scan does.
        auto records = projectRecords(*scan, round);
        const auto ids = [&] {
            std::vector<int64_t> projectIDs;
            for (const auto& record : records) {
                projectIDs.push_back(record.project.id);
            }
            return projectIDs;
        }();
        idle.add(stallOf(meter, [] {}));
        *published = std::move(records);
        publish.add(stallOf(meter, [&] { review.reviewProjects(); }, [&] { return review.status().isReady(); }));
        for (int i = 0; i < 5; ++i) {
            const int64_t project = ids[static_cast<size_t>((round * 5 + i) * 977) % ids.size()];
            focus.add(stallOf(meter, [&] { page.focusProject(project); }));
            for (int64_t artefact : scan->children(project)) {
                tick.add(stallOf(meter, [&] { page.setArtifactSelected(artefact, true); }));
            }
        }
        for (auto order : {zizarer::ProjectPurgeSort::age, zizarer::ProjectPurgeSort::size}) {
            sort.add(stallOf(meter, [&] { page.setSort(order); }));
        }
    }
    std::printf("projects %d, artefacts %zu, rounds %d\n", projects,
                static_cast<size_t>(projects) * static_cast<size_t>(artefacts), rounds);
    for (const Worst* step : {&idle, &publish, &focus, &tick, &sort}) {
        step->print();
    }
    model.waitForWorkers();
    return 0;
}
