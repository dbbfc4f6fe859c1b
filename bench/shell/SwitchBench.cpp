// SPDX-License-Identifier: MIT
// How long the interface thread is held when the main window switches
// workspace: for each workspace, the model's switch, the window's update and
// a synchronous repaint, over ROUNDS rounds, offscreen. With a folder, the
// folder is scanned first so the scan-dependent pages are measured loaded.
// Before the rounds, each workspace is opened once the way the window does
// it (the switch inside the event loop, the page built and painted on the
// loop's own turns): "first" is the longest interface-thread hold (the
// longest gap between two turns of the loop) of that first construction and
// first paint, over the 400 ms after the switch; "window_first" the same
// for the window's own construction, show and first paint (the welcome page).
// After the rounds, each workspace is opened again the window's way as many
// times ("later_loop": the median and the worst of those holds), so a page
// built anew on each switch is measured as the first one is.
//
// With --only, the rounds switch between that workspace (its raw value) and
// Projects alone, so a profile holds that page's switches only.
//
//   switch_bench [--rounds N] [--scan FOLDER] [--only WORKSPACE]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/StallMeter.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"

using namespace zizarer;

namespace {

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: switch_bench [--rounds N] [--scan FOLDER] [--only WORKSPACE]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--rounds= --scan= --only=")) {
        return *exit;
    }
    int rounds = 20;
    QString folder;
    std::optional<Workspace> only;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--rounds") {
            rounds = static_cast<int>(values.whole("--rounds", argv[i + 1], 1, 100'000));
        } else if (option == "--scan") {
            folder = QString::fromLocal8Bit(values.existing("--scan", argv[i + 1], diskcore::cli::PathKind::folder));
        } else if (option == "--only") {
            only = workspaceFromRaw(argv[i + 1]);
            if (!only) {
                values.refuse("--only", argv[i + 1], "must name a workspace");
            }
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HeadlessPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;  // never saves the scan
    ExplorerModel model(std::move(services), platform);
    std::unique_ptr<MainWindow> windowHolder;
    // The window's first construction and paint: the welcome page.
    double opening = 0;
    {
        StallMeter meter;
        spin(100);
        meter.reset();
        QElapsedTimer timer;
        timer.start();
        auto* window = new MainWindow(model);
        window->view()->setLaunchArguments({QStringLiteral("switch_bench")});
        window->show();
        opening = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        spin(400);
        opening = std::max(opening, meter.longestMilliseconds());
        windowHolder.reset(window);
    }
    MainWindow& window = *windowHolder;
    if (!folder.isEmpty()) {
        model.start(folder.toStdString(), Workspace::explore, false, false, false);
        while (model.isScanning() || model.busy()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    // First construction and first paint, inside the event loop.
    std::map<Workspace, double> firsts;  // longest hold
    {
        StallMeter meter;
        spin(100);
        for (Workspace workspace : allWorkspaces()) {
            meter.reset();
            QTimer::singleShot(0, [&model, workspace] { model.setWorkspace(workspace); });
            spin(400);
            firsts[workspace] = meter.longestMilliseconds();
        }
    }
    std::map<Workspace, std::vector<double>> times;
    std::vector<Workspace> cycle = allWorkspaces();
    if (only) {
        cycle = {Workspace::projects, *only};
    }
    for (int round = 0; round < rounds; ++round) {
        for (Workspace workspace : cycle) {
            QElapsedTimer timer;
            timer.start();
            model.setWorkspace(workspace);
            window.view()->refreshNow();
            window.repaint();
            QApplication::processEvents();
            // The window switches inside its event loop, where the page it
            // leaves is deleted on the next turn; outside a loop, as here,
            // deferred deletions would wait for the end of the run, and the
            // hidden pages would go on following their models meanwhile.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            times[workspace].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    // Later switches, inside the event loop as the first ones.
    std::map<Workspace, std::vector<double>> loopHolds;
    {
        StallMeter meter;
        spin(100);
        for (int round = 0; round < rounds; ++round) {
            for (Workspace workspace : cycle) {
                meter.reset();
                QTimer::singleShot(0, [&model, workspace] { model.setWorkspace(workspace); });
                spin(250);
                loopHolds[workspace].push_back(meter.longestMilliseconds());
            }
        }
    }
    double worst = 0;
    double worstFirst = 0;
    double worstLoop = 0;
    for (const auto& [workspace, first] : firsts) {
        worstFirst = std::max(worstFirst, first);
    }
    std::printf("{\"rounds\":%d,\"scan\":%s,\"window_first_ms\":%.2f,\"workspaces\":{", rounds,
                folder.isEmpty() ? "false" : "true", opening);
    bool first = true;
    for (auto& [workspace, list] : times) {
        std::sort(list.begin(), list.end());
        worst = std::max(worst, list.back());
        std::vector<double>& holds = loopHolds[workspace];
        std::sort(holds.begin(), holds.end());
        worstLoop = std::max(worstLoop, holds.back());
        std::printf("%s\"%s\":{\"first_ms\":%.2f,\"median_ms\":%.2f,\"max_ms\":%.2f,"
                    "\"later_loop_median_ms\":%.2f,\"later_loop_max_ms\":%.2f}",
                    first ? "" : ",", std::string(rawValue(workspace)).c_str(), firsts[workspace],
                    list[list.size() / 2], list.back(), holds[holds.size() / 2], holds.back());
        first = false;
    }
    std::printf("},\"worst_ms\":%.2f,\"worst_first_ms\":%.2f,\"worst_later_loop_ms\":%.2f}\n", worst,
                worstFirst, worstLoop);
    return 0;
}
