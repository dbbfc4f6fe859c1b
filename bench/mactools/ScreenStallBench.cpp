// SPDX-License-Identifier: MIT
// The longest stall of the interface thread while the Mac Controls screen
// opens over N login entries, and while its storage scan reads M cache
// files. Everything lives in a temporary home.
//
//   mactools_screen_bench [--entries 500] [--files 200000]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/StallMeter.h"
#include "model/macControls/MacToolsSession.h"
#include "pages/common/StorageTheme.h"
#include "pages/macControls/MacControlsView.h"

namespace {

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 600000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: mactools_screen_bench [--entries N] [--files N]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--entries= --files=")) {
        return *exit;
    }
    int entries = 500;
    int files = 200000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--entries") entries = std::atoi(argv[i + 1]);
        if (flag == "--files") files = std::atoi(argv[i + 1]);
    }
    QTemporaryDir home;
    const std::string root = home.path().toStdString();
    for (const auto& [name, folder] : {std::pair{"HOME", "/home"}, std::pair{"XDG_CONFIG_HOME", "/config"},
                                       std::pair{"XDG_CACHE_HOME", "/cache"}, std::pair{"XDG_DATA_HOME", "/data"}}) {
        std::filesystem::create_directories(root + folder);
        ::setenv(name, (root + folder).c_str(), 1);
    }
    std::filesystem::create_directories(root + "/config/autostart");
    for (int i = 0; i < entries; ++i) {
        std::ofstream(root + "/config/autostart/entry-" + std::to_string(i) + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=Helper " << i << "\nExec=/usr/bin/helper-" << i << " --tray\n";
    }
    const int perFolder = 500;
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/cache/app-" + std::to_string(i / perFolder);
        if (i % perFolder == 0) std::filesystem::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i % perFolder)) << "x";
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    StallMeter meter;
    QApplication::processEvents();
    meter.reset();
    QElapsedTimer clock;
    clock.start();
    zizarer::MacToolsSession session;
    auto& model = session.model();
    model.setPage(zizarer::maccontrols::Page::of(zizarer::maccontrols::Page::Kind::background));
    zizarer::maccontrols::MacControlsView view(session, [] { return true; });
    zizarer::StorageTheme::apply(&view);
    view.resize(1000, 800);
    view.show();
    waitFor([&] { return model.loaded() && !model.loadingModels() && !model.reading(); });
    QApplication::processEvents();
    const double open = meter.longestMilliseconds();
    const double openTotal = static_cast<double>(clock.elapsed());
    std::printf("open with %d login entries: longest stall %.1f ms (listed %zu, %.0f ms until shown)\n", entries,
                open, model.background().size(), openTotal);

    model.setPage(zizarer::maccontrols::Page::of(zizarer::maccontrols::Page::Kind::storage));
    QApplication::processEvents();
    meter.reset();
    clock.restart();
    model.scan();
    waitFor([&] { return model.scanned() && !model.scanning(); });
    QApplication::processEvents();
    std::printf("storage scan of %d cache files: longest stall %.1f ms (%.0f ms scan)\n", files,
                meter.longestMilliseconds(), static_cast<double>(clock.elapsed()));
    return 0;
}
