// SPDX-License-Identifier: MIT
// dashboard_smoke: the Dashboard model headless: one refresh of this
// machine's report, then N readings of the I/O counters two seconds apart.
//
//   dashboard_smoke [--samples N]      (N defaults to 2)
//
// Prints the scoped readiness score and each rate as the readiness view
// words it. Exit codes: 0 done, 1 no report, 2 bad arguments.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "model/dashboard/DashboardModel.h"
#include "model/dashboard/DashboardTexts.h"

using namespace zizarer;

// Runs one dashboard refresh inside a Qt event loop, prints the readiness score with its
// components, then counts rate changes until enough have been printed. Two signal handlers carry
// the work: the end of loading prints the report and starts sampling, and each later rate change
// prints one line. They share the ticket, the reading count and the requested number, all locals
// of main that outlive the loop.
int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, "usage: dashboard_smoke [--samples N]\n",
                                          "--samples=")) {
        return *exit;
    }
    QCoreApplication app(argc, argv);
    int samples = 2;
    diskcore::cli::Values values(argv[0]);
    // An unknown argument, or --samples without a value, ends the run here with 2, before
    // refused() is asked.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--samples" && i + 1 < argc) {
            // The upper bound of 1,000,000 fits an int, so the cast loses nothing for a value in
            // range.
            samples = static_cast<int>(values.whole("--samples", argv[++i], 0, 1'000'000));
        } else {
            std::fprintf(stderr, "dashboard_smoke: usage: dashboard_smoke [--samples N]\n");
            return 2;
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    DashboardModel dashboard;
    // Declared after dashboard, so it is destroyed before the model it came from.
    std::unique_ptr<SamplingTicket> ticket;
    int readings = 0;
    // The temporary interval text lives until the printf call ends, so its c_str() stays valid
    // there.
    const auto printRates = [&] {
        const auto& rates = dashboard.ioRates();
        std::printf("sample %d: Read %s · Write %s%s\n", readings, DashboardTexts::rate(rates.read).c_str(),
                    DashboardTexts::rate(rates.write).c_str(),
                    rates.interval ? (" · " + DashboardTexts::interval(*rates.interval)).c_str() : "");
    };
    QObject::connect(&dashboard, &DashboardModel::loadingChanged, [&] {
        // The signal reports changes in both directions; only the end of loading matters here.
        if (dashboard.loading()) {
            return;
        }
        if (!dashboard.report()) {
            // The model has logged why on standard error.
            std::fprintf(stderr, "dashboard_smoke: no storage report\n");
            app.exit(1);
            return;
        }
        const auto scope = DashboardModel::scopedScore(*dashboard.report());
        std::printf("Storage readiness · %s\n%s\n%s\n", scope.label.c_str(),
                    DashboardTexts::scoreTotal(scope.score).c_str(), DashboardTexts::scoreCoverage(scope.score).c_str());
        for (const auto& component : scope.score.components) {
            std::printf("  %s: %s\n", DashboardTexts::componentTitle(component).c_str(),
                        DashboardTexts::componentPoints(component).c_str());
        }
        std::printf("%zu volumes, %zu drives, %zu health records\n", dashboard.report()->volumes.size(),
                    dashboard.report()->devices.size(), dashboard.health().size());
        // With 0 samples no ticket is made, and the run ends with 0 after the report.
        if (samples == 0) {
            app.quit();
            return;
        }
        ticket = dashboard.sampleWhileVisible([] { return diskcore::StorageDashboardMetrics::collectIOSample(); },
                                              DashboardModel::kSampleInterval, SamplingTimer::qt());
    });
    QObject::connect(&dashboard, &DashboardModel::ioRatesChanged, [&] {
        // Ignores rate changes that arrive before sampling has a ticket or after it was cancelled,
        // so they are neither counted nor printed.
        if (!ticket || ticket->isCancelled()) {
            return;
        }
        ++readings;
        printRates();
        // With the default of 2, the first change makes readings 1 and sampling goes on; the
        // second makes it 2, which cancels the ticket and leaves the loop.
        if (readings >= samples) {
            ticket->cancel();
            app.quit();
        }
    });
    // Queued so that the refresh starts inside the event loop; a quit() or exit() called before
    // exec() would have no effect and the program would keep waiting.
    QTimer::singleShot(0, [&] { dashboard.refresh(); });
    return app.exec();
}
