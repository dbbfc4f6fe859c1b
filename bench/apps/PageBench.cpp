// SPDX-License-Identifier: MIT
// The Applications page on the offscreen platform while sizes arrive: the
// model measures 2,000 applications one after the other and announces a
// change after each; the page follows every change on the interface thread.
// Prints, grouped and flat, the page's own time per change (worst and
// median) and the longest event-loop stall over the whole measuring.
//
//   apps_page_bench [APPS]   (default 2,000)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/StallMeter.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/applications/InstalledApplicationsModel.h"
#include "pages/applications/ApplicationsView.h"
#include "tools/EventLoopWait.h"

namespace {

std::vector<zizarer::InstalledApplication> fixtureApps(int count) {
    const char* categories[] = {"Games", "Utilities", "Developer Tools", "Productivity", "Uncategorized",
                                "Graphics & Design", "Video", "Music"};
    std::vector<zizarer::InstalledApplication> apps;
    for (int i = 0; i < count; ++i) {
        zizarer::InstalledApplication app;
        app.name = "Application " + std::to_string(i * 7919 % count);
        app.id = "/usr/share/applications/org.example.app" + std::to_string(i) + ".desktop";
        app.kind = zizarer::ApplicationKind::debianPackage;
        app.package = "package" + std::to_string(i);
        app.category = categories[i % 8];
        apps.push_back(std::move(app));
    }
    return apps;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: apps_page_bench [APPS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int count = argc > 1 ? static_cast<int>(values.whole("APPS", argv[1], 1, 10'000'000)) : 2000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const auto apps = fixtureApps(count);

    for (bool grouped : {true, false}) {
        auto services = zizarer::ExplorerServices::standard();
        services.startupCheck = true;
        auto& applications = services.engines.edit(zizarer::InstalledApplicationsEngine{});
        applications.discover = [apps](const diskcore::CancellationToken&) { return apps; };
        applications.measure = [](const zizarer::InstalledApplication& app,
                                  const diskcore::CancellationToken&) {
            return std::optional<int64_t>(4096 * static_cast<int64_t>(1 + std::hash<std::string>()(app.id) % 9973));
        };
        applications.running = [] { return diskcore::RunningApplications{}; };
        zizarer::HeadlessPlatform platform;
        zizarer::ExplorerModel model(services, platform);
        auto& installed = model.feature<zizarer::InstalledApplicationsModel>();

        // The page's own handler lies between these two connections.
        QElapsedTimer handler;
        std::vector<double> changes;
        QObject::connect(&installed, &zizarer::InstalledApplicationsModel::changed, [&] { handler.start(); });
        zizarer::ApplicationsView page(model);
        QObject::connect(&installed, &zizarer::InstalledApplicationsModel::changed,
                         [&] { changes.push_back(static_cast<double>(handler.nsecsElapsed()) / 1e6); });
        page.findChild<QCheckBox*>()->setChecked(grouped);
        page.resize(1000, 760);
        StallMeter meter;
        page.show();  // starts the discovery, then the sizes
        zizarer::tools::waitUntil([&] { return installed.hasLoaded() && !installed.loading(); }, 1);
        // The discovery's first list is counted apart: the sizes are what repeat.
        const double first = changes.empty() ? 0 : changes.front();
        std::vector<double> sized(changes.begin() + std::min<size_t>(changes.size(), 2), changes.end());
        std::printf("%s, %d apps: %zu changes; per change: worst %.2f ms, median %.2f ms; first list %.2f ms; "
                    "longest stall %.2f ms\n",
                    grouped ? "grouped" : "flat", count, changes.size(),
                    sized.empty() ? 0 : *std::max_element(sized.begin(), sized.end()), median(sized), first,
                    meter.longestMilliseconds());
        model.waitForWorkers();
    }
    return 0;
}
