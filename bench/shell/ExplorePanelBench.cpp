// SPDX-License-Identifier: MIT
// How long the storage explore panel holds the interface thread: focusing a
// folder of 1,000,000 items in the folder list, and typing in the filter on
// a 2,000,000-node scan (offscreen, the panel shown at 1100 × 800). Also
// counts the live scan page's refreshes against the model's progress
// reports during a real scan of FOLDER.
//
//   explore_panel_bench [FOLDER]   (default /usr)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "../support/StallMeter.h"
#include "../support/SyntheticScan.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageTheme.h"
#include "pages/explore/LiveScanView.h"
#include "pages/explore/StorageExplorePanel.h"

using namespace zizarer;

namespace {

// Keeps the event loop turning while main waits, so the model's results, the panel's timers and
// its paints are delivered.
void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tested between turns of the event loop, on the interface thread, so it can read
// the model directly. If it already holds, no event is processed at all; there is no time limit if
// it never does.
void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        spin(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: explore_panel_bench [FOLDER]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const std::string folder =
        argc > 1 ? values.existing("FOLDER", argv[1], diskcore::cli::PathKind::folder) : std::string("/usr");
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::shared_ptr<diskcore::ScanResult> prepared;
    auto services = ExplorerServices::standard();
    services.startupCheck = true;
    // Holds the pointer by reference: giving it another tree before the next start makes the same
    // model scan that tree.
    services.scan = [&prepared](const diskcore::ScanOptions&, const diskcore::CancellationToken&,
                                const diskcore::ScanProgressCallback&) {
        diskcore::ScanResult copy = *prepared;
        // Gives each scan the moment it ran instead of the start time stored in the synthetic
        // tree.
        copy.started = diskcore::Date::now();
        return copy;
    };
    HeadlessPlatform platform;
    ExplorerModel model(services, platform);
    bool inspector = false;
    // The two callbacks read and set the local flag, which is declared before the panel so that it
    // outlives it.
    StorageExplorePanel panel(model, {[&] { return inspector; }, [&](bool shown) { inspector = shown; }});
    panel.resize(1100, 800);
    StorageTheme::apply(&panel);
    panel.show();
    StallMeter meter;

    // A folder of 1,000,000 items in the folder list.
    prepared = std::make_shared<diskcore::ScanResult>(syntheticScan(1'000'001, 1'000'000));
    model.setMode(MapMode::folders);
    model.start("/synthetic", std::nullopt, false, false, false);
    // The tree has 1,000,001 nodes, so a million visible entries means that all but one of them
    // are listed.
    waitUntil([&] { return !model.busy() && model.visible().size() == 1'000'000; });
    // Lets the work that follows the load finish before the reset, so that it is not charged to
    // the focus change.
    spin(300);
    meter.reset();
    model.setFocus(0);
    waitUntil([&] { return model.visible().size() == 1'000'000; });
    // The wait above can end before the list has been painted; this keeps the meter running
    // through that later work.
    spin(300);
    std::printf("{\"case\":\"focus a folder of 1,000,000 items\",\"longest_stall_ms\":%.2f}\n", meter.longestMilliseconds());

    // Typing in the filter on a 2,000,000-node scan.
    prepared = std::make_shared<diskcore::ScanResult>(syntheticScan(2'000'000, 0));
    model.start("/synthetic", std::nullopt, false, false, false);
    waitUntil([&] { return !model.busy() && !model.visible().empty(); });
    spin(300);
    meter.reset();
    const QString typed = QStringLiteral("folder12");
    for (qsizetype i = 1; i <= typed.size(); ++i) {
        panel.filterField()->setText(typed.left(i));
        // QLineEdit emits textEdited only for a user's edits, not for setText, so it is sent by
        // hand to reach whatever listens for typing.
        emit panel.filterField()->textEdited(panel.filterField()->text());
        spin(60);
    }
    // Leaves time for the filtering after the last key, so that a stall it causes is still
    // measured.
    spin(600);
    std::printf("{\"case\":\"type 8 characters in the filter, 2,000,000 nodes\",\"longest_stall_ms\":%.2f,"
                "\"visible\":%zu}\n",
                meter.longestMilliseconds(), model.visible().size());

    // The live page refreshes once per progress report.
    services = ExplorerServices::standard();
    services.startupCheck = true;
    ExplorerModel live(services, platform);
    int reports = 0;
    int refreshes = 0;
    QObject::connect(&live, &ExplorerModel::liveProgressChanged, [&] { ++reports; });
    auto* page = new LiveScanView(live);
    // With the page as context object, Qt drops this connection when the page is deleted.
    QObject::connect(&live, &ExplorerModel::liveProgressChanged, page, [&] { ++refreshes; });
    page->resize(1100, 800);
    StorageTheme::apply(page);
    page->show();
    // Reset after the page is built and shown, so that only the scan itself is measured.
    meter.reset();
    live.start(folder, std::nullopt, false, false, false);
    waitUntil([&] { return !live.busy(); });
    std::printf("{\"case\":\"live scan page during a scan of %s\",\"progress_reports\":%d,\"page_refreshes\":%d,"
                "\"longest_stall_ms\":%.2f}\n",
                folder.c_str(), reports, refreshes, meter.longestMilliseconds());
    // The page has no parent to free it and was built on the live model, so it must go before that
    // model is destroyed on return.
    delete page;
    return 0;
}
