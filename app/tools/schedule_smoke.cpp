// SPDX-License-Identifier: MIT
// Steps the recurring-scan scheduler over the real explorer model on a
// simulated clock:
//
//   schedule_smoke [--folder DIR] --steps N [--advance SECONDS]
//
// With --folder it scans DIR, approves it and switches 5-minute scans on;
// without, it runs the record stored in the defaults. Each step moves the
// clock on by --advance seconds (default 60), takes one scheduler step,
// waits for a scan it started to end, and prints the status and the last
// result. The record is the real one ("recurringFullScan.v1" in
// $XDG_CONFIG_HOME/Zizarer/defaults.json). Exit codes: 0 done, 2 bad
// arguments.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <functional>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/LocaleFormat.h"
#include "model/schedule/ExplorerScheduleHost.h"
#include "model/schedule/ScanScheduleModel.h"

namespace {

void waitWhile(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (condition() && timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

// The explorer model seen on the simulated clock: a scan's start time is
// moved by the distance between the simulated and the real clock, so the
// scheduler's "started after the request" check holds as in real time.
class SimulatedHost final : public zizarer::ScanScheduleHost {
public:
    SimulatedHost(zizarer::ExplorerModel* model, const double& offset) : m_host(model), m_offset(offset) {}
    bool exists() const override { return m_host.exists(); }
    std::optional<Scan> scan() const override {
        auto scan = m_host.scan();
        if (scan) {
            scan->started.secondsSinceReferenceDate += m_offset;
        }
        return scan;
    }
    bool busy() const override { return m_host.busy(); }
    bool isScanning() const override { return m_host.isScanning(); }
    std::optional<std::string> message() const override { return m_host.message(); }
    std::optional<std::string> blockReason() override { return m_host.blockReason(); }
    std::optional<Candidate> candidate() const override { return m_host.candidate(); }
    bool beginScheduledScan(const std::string& path, bool allow) override {
        return m_host.beginScheduledScan(path, allow);
    }

private:
    zizarer::ExplorerScheduleHost m_host;
    const double& m_offset;
};

std::string when(const std::optional<diskcore::Date>& date, double origin) {
    if (!date) {
        return "none";
    }
    return "t+" + std::to_string(static_cast<long>(date->secondsSinceReferenceDate - origin)) + "s";
}

}  // namespace

constexpr const char* kUsage = "usage: schedule_smoke [--folder DIR] --steps N [--advance SECONDS]\n";

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage, "--folder= --steps= --advance=")) {
        return *exit;
    }
    QCoreApplication app(argc, argv);
    std::string folder;
    int steps = -1;
    double advance = 60;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--folder" && i + 1 < argc) {
            folder = values.existing("--folder", argv[++i], diskcore::cli::PathKind::folder);
        } else if (arg == "--steps" && i + 1 < argc) {
            steps = static_cast<int>(values.whole("--steps", argv[++i], 0, 1'000'000));
        } else if (arg == "--advance" && i + 1 < argc) {
            // Up to a year a step.
            advance = values.decimal("--advance", argv[++i], 0.001, 366.0 * 86400);
        } else {
            steps = -1;
            break;
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (steps < 0 || advance <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(zizarer::ExplorerServices::standard(), platform);
    if (!folder.empty()) {
        model.start(folder, std::nullopt, false, false, false);
        waitWhile([&] {
            return model.isScanning() || model.busy() || model.snapshotBusy() || model.snapshotHistoryLoading();
        });
    }
    const double origin = diskcore::Date::now().secondsSinceReferenceDate;
    double now = origin;
    double offset = 0;
    zizarer::ScanScheduleModel schedule(std::make_unique<SimulatedHost>(&model, offset),
                                        diskcore::DefaultsStore::standard(), [&] { return diskcore::Date{now}; },
                                        zizarer::ExplorerScheduleHost::makeIdleReading());
    if (!folder.empty()) {
        schedule.approveCurrentFolder();
        std::printf("approve: %s\n", schedule.status().c_str());
        schedule.setInterval(zizarer::ScanScheduleInterval::fiveMinutes);
        schedule.setEnabled(true);
    }
    std::printf("start: %s · next %s\n", schedule.status().c_str(), when(schedule.nextRun(), origin).c_str());
    for (int step = 1; step <= steps; ++step) {
        now += advance;
        offset = now - diskcore::Date::now().secondsSinceReferenceDate;
        schedule.tick(diskcore::Date{now});
        // The scan, and the saving and history work after it.
        waitWhile([&] {
            return model.isScanning() || model.busy() || model.snapshotBusy() || model.snapshotHistoryLoading();
        });
        std::printf("step %d t+%lds: %s · next %s · last result: %s\n", step, static_cast<long>(now - origin),
                    schedule.status().c_str(), when(schedule.nextRun(), origin).c_str(),
                    schedule.lastResult().value_or("none").c_str());
        std::fflush(stdout);
    }
    return 0;
}
