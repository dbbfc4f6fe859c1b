// SPDX-License-Identifier: MIT
// Measures how long the explorer model blocks the event loop while it
// publishes a finished scan of N nodes and while it changes focus, and checks
// that a burst of 100 search changes publishes only the last result.
//
//   explorer_bench [NODES]   (default 2,000,000)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../support/PreparedScan.h"
#include "../support/StallMeter.h"
#include "../support/SyntheticScan.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "tools/EventLoopWait.h"

namespace {

// Fixes the helper's second argument at 1, so the waits in this benchmark behave alike and their
// timings compare.
void waitUntil(const std::function<bool()>& done) {
    zizarer::tools::waitUntil(done, 1);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: explorer_bench [NODES]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    // A refused NODES still yields a number here, so count must not be used before the refused()
    // check below.
    int64_t count = argc > 1 ? values.whole("NODES", argv[1], 2, 1'000'000'000) : 2000000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QCoreApplication app(argc, argv);
    QElapsedTimer build;
    build.start();
    // Built before the model and its timers exist, so the cost of making the nodes stays out of
    // the runs measured below.
    auto prepared = std::make_shared<diskcore::ScanResult>(syntheticScan(count, 0, 1000));
    std::printf("synthetic scan: %lld nodes built in %.0f ms\n", static_cast<long long>(prepared->nodes.size()),
                static_cast<double>(build.elapsed()));

    auto services = servicesScanning(prepared);
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(services, platform);
    StallMeter meter;

    // Round 1 publishes into an empty model; round 2 has to replace the scan that round 1 left
    // there.
    for (int round = 1; round <= 2; ++round) {
        meter.reset();
        QElapsedTimer run;
        run.start();
        model.start("/synthetic", std::nullopt, false, false, false);
        // Both conditions count towards the run time: the model is no longer busy, and it has
        // nodes to show.
        waitUntil([&] { return !model.busy(); });
        waitUntil([&] { return !model.visible().empty(); });
        std::printf("scan completion %d (%s): run %.0f ms, longest event-loop stall %.2f ms\n", round,
                    round == 1 ? "first scan" : "replacing a 2M-node scan", static_cast<double>(run.elapsed()),
                    meter.longestMilliseconds());
    }

    for (auto mode : {zizarer::MapMode::treemap, zizarer::MapMode::top, zizarer::MapMode::types}) {
        meter.reset();
        QElapsedTimer focus;
        focus.start();
        int published = 0;
        // Connected before the two calls, so a publication made inside either of them counts. The
        // first one ends the wait, whichever call caused it.
        auto connection = QObject::connect(&model, &zizarer::ExplorerModel::visibleChanged, [&] { ++published; });
        model.setMode(mode);
        model.setFocus(0);
        waitUntil([&] { return published >= 1; });
        // The lambda holds a reference to this iteration's counter, so it must go before the
        // counter does.
        QObject::disconnect(connection);
        std::printf("focus change on the root (%s): %.0f ms to publish, longest stall %.2f ms\n",
                    std::string(zizarer::rawValue(mode)).c_str(), static_cast<double>(focus.elapsed()),
                    meter.longestMilliseconds());
    }

    model.setMode(zizarer::MapMode::top);
    // Finishes the work setMode may have started and delivers its queued events before counting
    // begins; otherwise its publication could be added to the burst's.
    model.waitForWorkers();
    QCoreApplication::processEvents();
    int published = 0;
    QObject::connect(&model, &zizarer::ExplorerModel::visibleChanged, [&] { ++published; });
    meter.reset();
    // Even steps search file2 and odd ones file1, so each text differs from the one before. The
    // loop never returns to the event loop, and file7 makes change 101.
    for (int i = 0; i < 100; ++i) {
        model.setSearch(i % 2 ? "file1" : "file2");
    }
    model.setSearch("file7");
    // Repeated because handling events may start further work. The extra turns also let a late
    // publication of an outdated search reach the counter.
    for (int i = 0; i < 10; ++i) {
        model.waitForWorkers();
        QCoreApplication::processEvents();
    }
    std::printf("burst of 101 search changes: %d publication(s) (want 1), longest stall %.2f ms\n", published,
                meter.longestMilliseconds());
    // Only the count decides the status: 0 or 2 publications both exit with 1, while slow timings
    // do not fail the run.
    return published == 1 ? 0 : 1;
}
