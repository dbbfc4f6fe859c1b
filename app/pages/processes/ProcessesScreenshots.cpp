// SPDX-License-Identifier: MIT
#include "pages/processes/ProcessesScreenshots.h"

#include <QApplication>
#include <QElapsedTimer>

#include "model/FeatureHost.h"
#include "model/processes/RuntimeModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {

namespace {

using screenshots::save;
using screenshots::settle;

// Tests the condition between pauses of 50 ms until it holds or the time is up, then once more, so
// a result that arrives during the last pause still counts. Both callers ignore the answer: after
// a timeout the pictures are taken with whatever there is.
bool waitForRuntime(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        settle(50);
    }
    return done();
}

// A made-up history: two drives and the events a week of use could leave.
diskcore::DriveMonitorHistory fixtureDriveHistory() {
    // Decimal gigabytes in 64 bits; 2000 * GB is 2,000,000,000,000, far beyond a 32-bit integer.
    const int64_t GB = 1'000'000'000;
    diskcore::DriveMonitorHistory history;
    history.latest = {{"2f6c0d3e-1b7a-4c55-9a61-0c2d4e5f6a7b:/", "System", "/", 512 * GB, 61 * GB},
                      {"8d1e2f3a-4b5c-4d6e-8f70-819203a4b5c6:/srv/media", "Media", "/srv/media", 2000 * GB, 1220 * GB},
                      {"unverified:sdc1:/mnt/usb", "USB stick", "/mnt/usb", 64 * GB, 2 * GB}};
    const diskcore::Date now = diskcore::Date::now();
    const auto event = [&](double hoursAgo, std::string name, diskcore::DriveSpaceEvent::Kind kind, int64_t free,
                           int64_t dropped, diskcore::DrivePressure pressure) {
        diskcore::DriveSpaceEvent e;
        e.id = diskcore::Uuid::random();
        // Hours may be fractional: 2.5 becomes 9000 seconds before now.
        e.timestamp = now.addingSeconds(-hoursAgo * 3600);
        // This copy has to come before the move on the next line, which leaves `name` without a
        // dependable value.
        e.driveID = name;
        e.driveName = std::move(name);
        e.kind = kind;
        e.freeBytes = free;
        e.droppedBytes = dropped;
        e.pressure = pressure;
        history.events.push_back(e);
    };
    using Kind = diskcore::DriveSpaceEvent::Kind;
    // Events are appended oldest first. The System figures agree with one another: 72 GB free
    // twenty hours ago and 61 GB now make the last drop of 11 GB.
    event(50, "Media", Kind::spaceDropped, 1240 * GB, 12 * GB, diskcore::DrivePressure::normal);
    event(20, "System", Kind::spaceDropped, 72 * GB, 4 * GB, diskcore::DrivePressure::normal);
    event(3, "System", Kind::pressureChanged, 61 * GB, 0, diskcore::DrivePressure::low);
    event(2.5, "System", Kind::spaceDropped, 61 * GB, 11 * GB, diskcore::DrivePressure::low);
    return history;
}

// Walks the pages through their states in a fixed order, each step building on the one before. A
// picture that fails to save turns the result false but does not stop the later ones.
bool shootRuntime(const ScreenshotScene& scene) {
    FeatureHost& model = scene.host;
    RuntimeModel& runtime = model.feature<RuntimeModel>();
    bool ok = true;
    const auto file = [&](const QString& name) { return scene.out.filePath(name + QStringLiteral(".png")); };

    // Sampling every second fills the trend lines quickly; the interval is put back to 2 once the
    // process pictures are done.
    runtime.setInterval(1);
    model.setShowWelcome(false);
    model.setWorkspace(Workspace::processes);
    scene.refresh();
    waitForRuntime([&] { return runtime.history().frames().size() >= 3 && !runtime.visibleGroups().empty(); }, 12000);
    scene.refresh();
    settle(150);
    ok &= save(&scene.window, file(QStringLiteral("Processes")));

    // The process with the most memory, for the details.
    if (!runtime.visibleGroups().empty()) {
        const diskcore::RuntimeProcessGroup* largest = &runtime.visibleGroups().front();
        for (const auto& group : runtime.visibleGroups()) {
            // A group without a memory figure counts as 0, and a tie keeps the earlier group.
            if (group.metrics.residentBytes.value_or(0) > largest->metrics.residentBytes.value_or(0)) {
                largest = &group;
            }
        }
        // Selected before the loop, so the memory map and heat map pictures are taken with this
        // selection as well as the details.
        runtime.setSelectedID(largest->representative.id);
    }
    for (const auto& [presentation, name] : {std::pair{RuntimePresentation::memoryMap, "Processes-memoryMap"},
                                             std::pair{RuntimePresentation::cpuHeatmap, "Processes-cpuHeatmap"},
                                             std::pair{RuntimePresentation::details, "Processes-details"}}) {
        runtime.setPresentation(presentation);
        settle(150);
        ok &= save(&scene.window, file(QString::fromUtf8(name)));
    }
    runtime.setPresentation(RuntimePresentation::list);
    runtime.setInterval(2);

    model.setWorkspace(Workspace::driveMonitoring);
    scene.refresh();
    settle(400);
    ok &= save(&scene.window, file(QStringLiteral("Drive Monitoring")));
    // The first Drive Monitoring picture shows this computer's own drives; only now does the
    // made-up history take their place.
    runtime.setDriveHistory(fixtureDriveHistory());
    settle(150);
    ok &= save(&scene.window, file(QStringLiteral("Drive Monitoring-events")));

    runtime.showWidget();
    waitForRuntime([&] { return runtime.history().frames().size() >= 2; }, 6000);
    settle(300);
    // The widget is a window of its own, so it is looked up by accessible name. The loop runs over
    // a returned list, which closing a window does not disturb.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->accessibleName() == QStringLiteral("System Widget")) {
            ok &= save(window, file(QStringLiteral("System Widget")));
            window->close();
        }
    }
    settle();
    return ok;
}

}  // namespace

ScreenshotState runtimeScreenshots() { return {350, shootRuntime}; }

}  // namespace zizarer
