// SPDX-License-Identifier: MIT
// How long the interface thread is held when the main window switches
// workspace: for each workspace, the model's switch, the window's update and
// a synchronous repaint, over ROUNDS rounds, offscreen. With a folder, the
// folder is scanned first so the scan-dependent pages are measured loaded.
//
//   switch_bench [--rounds N] [--scan FOLDER]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"

using namespace zizarer;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int rounds = 20;
    QString folder;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--rounds")) {
            rounds = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == QStringLiteral("--scan")) {
            folder = arguments[i + 1];
        }
    }
    HeadlessPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;  // never saves the scan
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    window.view()->setLaunchArguments({QStringLiteral("switch_bench")});
    window.show();
    QApplication::processEvents();
    if (!folder.isEmpty()) {
        model.start(folder.toStdString(), Workspace::explore, false, false, false);
        while (model.isScanning() || model.busy()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    std::map<Workspace, std::vector<double>> times;
    for (int round = 0; round < rounds; ++round) {
        for (Workspace workspace : allWorkspaces) {
            QElapsedTimer timer;
            timer.start();
            model.setWorkspace(workspace);
            window.view()->refreshNow();
            window.repaint();
            QApplication::processEvents();
            times[workspace].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    double worst = 0;
    std::printf("{\"rounds\":%d,\"scan\":%s,\"workspaces\":{", rounds, folder.isEmpty() ? "false" : "true");
    bool first = true;
    for (auto& [workspace, list] : times) {
        std::sort(list.begin(), list.end());
        worst = std::max(worst, list.back());
        std::printf("%s\"%s\":{\"median_ms\":%.2f,\"max_ms\":%.2f}", first ? "" : ",",
                    std::string(rawValue(workspace)).c_str(), list[list.size() / 2], list.back());
        first = false;
    }
    std::printf("},\"worst_ms\":%.2f}\n", worst);
    return 0;
}
