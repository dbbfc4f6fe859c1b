// SPDX-License-Identifier: MIT
// insight_context_bench
//
// The inspector's folder context of a folder of 1,000,000 children (the
// interface thread's budget is 16 ms): FolderArchetypes::assess called on
// the interface thread, as the inspector did, beside the session's
// FolderAssessmentModel, which hands it to a worker: how long asking holds
// the interface thread, the longest event-loop stall until the answer is
// published, and the time to the answer. Medians of 15 rounds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/PreparedScan.h"
#include "../support/StallMeter.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/insight/FolderArchetypes.h"
#include "diskcore/scan/ScanBuilder.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/insight/FolderAssessmentModel.h"
#include "tools/EventLoopWait.h"

using namespace diskcore;

namespace {

constexpr int kRounds = 15;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "/home/bench/projects/big" with a million files, and a small sibling.
std::shared_ptr<ScanResult> wideScan() {
    ScanBuilder builder("/home/bench/projects");
    builder.addDirectory(ScanBuilder::kRoot, "small");
    const int64_t folder = builder.addDirectory(ScanBuilder::kRoot, "big");
    for (int i = 0; i < 1'000'000; ++i) {
        builder.addFile(folder, "file-" + std::to_string(i) + ".dat", 10, 4096);
    }
    return std::make_shared<ScanResult>(builder.finish());
}

int64_t childNamed(const ScanResult& scan, const std::string& name) {
    for (int64_t child : scan.children(0)) {
        if (scan.nodes[static_cast<size_t>(child)].name == name) {
            return child;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine = "usage: insight_context_bench\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    QCoreApplication app(argc, argv);
    auto prepared = wideScan();
    auto services = servicesScanning(prepared);
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(services, platform);
    model.start("/home/bench/projects", std::nullopt, false, false, false);
    zizarer::tools::waitUntil([&] { return !model.busy() && model.scan(); }, 1);
    const ScanResult& scan = *model.scan();
    const int64_t big = childNamed(scan, "big");
    const int64_t small = childNamed(scan, "small");
    const auto category = model.developerReport().category(big);

    std::vector<double> direct;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        (void)FolderArchetypes::assess(scan, big, category);
        direct.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    auto& assessments = model.feature<zizarer::FolderAssessmentModel>();
    StallMeter meter;
    std::vector<double> asking, stalls, answered;
    for (int i = 0; i < kRounds; ++i) {
        (void)assessments.assessment(small);  // the next ask starts afresh
        QCoreApplication::processEvents();
        meter.reset();
        QElapsedTimer clock;
        clock.start();
        (void)assessments.assessment(big);
        asking.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        zizarer::tools::waitUntil([&] { return assessments.ready(big).has_value(); }, 1);
        answered.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        stalls.push_back(meter.longestMilliseconds());
    }
    std::printf("assess of 1,000,000 children on the interface thread: %.2f ms (median of %d)\n", median(direct),
                kRounds);
    std::printf("the model: asking holds the interface thread %.3f ms; longest event-loop stall until the answer "
                "%.2f ms; answer after %.2f ms (medians of %d)\n",
                median(asking), median(stalls), median(answered), kRounds);
    return 0;
}
