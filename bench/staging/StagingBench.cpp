// SPDX-License-Identifier: MIT
// Stages ITEMS files for the cleanup review through the explorer model's
// checks (the real preflight: rescan, exclusions, safety and in-use checks),
// with the Quick Cleanup page open on the offscreen platform: first one item
// after another as the model's single-item road does, then all of them as one
// selection (the batch road the project and duplicate reviews use). Prints
// each road's time and the longest event-loop stall.
//
//   staging_bench WORK [ITEMS] [--live-processes | --cleanup | --no-page | --free-space-line]
//   (default 1,000; WORK an absolute path to an empty or missing folder;
//   --no-page times the model alone; --free-space-line shows the explore
//   page's free-space line instead of the Quick Cleanup page and then takes
//   kChanges items out of the full list one at a time, timing the interface
//   thread's work per change; --cleanup times the one-by-one road with the
//   real checks from the first staging to the end of the cleanup of every
//   item, which goes to the Trash of $XDG_DATA_HOME, and leaves out the
//   batch road)
//
// The in-use check reads what the user's processes use (/proc/PID/fd and
// maps): a cost that grows with the machine's processes, not with the
// staged set, and on a busy machine drowns the model's own growth. By
// default its process table is empty and `ps` answers nothing;
// --live-processes and --cleanup keep the real ones and start kIdleProcesses
// idle processes of their own, so that the walks have a desktop's worth of
// processes to read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "../../app/tests/support/OnDiskTestSupport.h"
#include "../support/OneByOneRoad.h"
#include "../support/StallMeter.h"
#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/CleanupPreflight.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/explore/StorageFreeSpaceView.h"
#include "tools/EventLoopWait.h"

namespace {

void waitUntil(const std::function<bool()>& done) { zizarer::tools::waitUntil(done, 1); }

// The changes the free-space line's road makes to the full list.
constexpr int kChanges = 100;

// The idle processes started with a live process table.
constexpr int kIdleProcesses = 300;

double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// ITEMS files of 100 bytes directly in the root, as a folder of downloads or
// build outputs holds them.
void makeTree(const std::string& root, int items) {
    ::mkdir(root.c_str(), 0755);
    static const char content[100] = {'x'};
    for (int i = 0; i < items; ++i) {
        const std::string path = root + "/item" + std::to_string(i) + ".bin";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        (void)!::write(fd, content, sizeof content);
        ::close(fd);
    }
}

struct Road {
    double seconds = 0;
    double stallMs = 0;
    double stallCpuMs = 0;  // the interface thread's own processor time in that stall
    double busiestCpuMs = 0;  // the most processor time of the thread in one turn
};

Road timed(const std::function<void()>& run) {
    StallMeter meter;
    // From the meter's first turn on, so the road's first call is in a
    // measured gap too.
    while (!meter.started()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer timer;
    timer.start();
    run();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, meter.longestMilliseconds(),
            meter.longestCpuMilliseconds(), meter.busiestCpuMilliseconds()};
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: staging_bench WORK [ITEMS] [--live-processes | --cleanup | --no-page | --free-space-line]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--live-processes --cleanup --no-page --free-space-line")) {
        return *exit;
    }
    if (argc < 2) {
        std::fputs(kCommandLine, stderr);
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    // WORK is made if it is not there; its folder must be.
    const std::string work = values.destination("WORK", argv[1]);
    const int items = argc > 2 ? static_cast<int>(values.whole("ITEMS", argv[2], 1, 100'000'000)) : 1000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QApplication app(argc, argv);
    const bool liveProcesses = argc > 3 && std::string(argv[3]) == "--live-processes";
    const std::string mode = argc > 3 ? argv[3] : "";
    const bool withPage = mode != "--no-page" && mode != "--free-space-line";
    const bool withLine = mode == "--free-space-line";
    const bool cleanup = mode == "--cleanup";
    const bool liveTable = liveProcesses || cleanup;
    ::mkdir(work.c_str(), 0755);
    const std::string tree = work + "/items";
    makeTree(tree, items);

    auto services = zizarer::ExplorerServices::standard();
    services.startupCheck = true;
    static const zizarer::test::NoProcesses table;  // the model tests' fakes
    static const zizarer::test::SilentRunner runner;
    if (!liveTable) {
        services.preflight = [](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                const zizarer::AcknowledgedReviews& acknowledged,
                                const std::vector<std::string>& excluded, const std::set<int64_t>& regenerable,
                                const std::string& home, const diskcore::CancellationToken& cancel) {
            auto sources = diskcore::CleanupActiveUse::systemSources();
            diskcore::CleanupActiveUse::Sources quiet{table, runner, sources.uid, sources.temporaryFolder};
            diskcore::CleanupPreflight::validate(ids, scan, acknowledged, excluded, regenerable, home, cancel, quiet);
        };
    }
    std::optional<onebyone::IdleProcesses> idle;
    if (liveTable) {
        idle.emplace(kIdleProcesses);
    }
    onebyone::ConfirmingHeadless platform;  // stagings ask nothing; the cleanup's confirmation is answered
    zizarer::ExplorerModel model(services, platform);
    model.start(tree, std::nullopt, false, false, false);
    waitUntil([&] { return !model.isScanning() && !model.busy(); });
    const auto scan = model.scan();
    if (!scan) {
        std::fprintf(stderr, "staging_bench: the scan failed: %s\n", model.progress().c_str());
        return 1;
    }
    zizarer::NodeIDList ids;
    for (int64_t id = 1; id < static_cast<int64_t>(scan->nodes.size()); ++id) {
        ids.push_back(id);
    }
    std::unique_ptr<zizarer::CleanupPage> page;
    std::unique_ptr<zizarer::StorageFreeSpaceView> line;
    if (withPage) {
        page = std::make_unique<zizarer::CleanupPage>(model);
        page->resize(900, 900);
        page->show();
    }
    if (withLine) {
        // The line measures its total with the scan's allocation index.
        QElapsedTimer deadline;
        deadline.start();
        waitUntil([&] { return model.allocationIndex() || deadline.elapsed() > 60'000; });
        if (!model.allocationIndex()) {
            std::fputs("staging_bench: the scan has no allocation index\n", stderr);
            return 1;
        }
        model.setVolumeFree(12300000000, zizarer::testSeam());
        line = std::make_unique<zizarer::StorageFreeSpaceView>(model);
        line->resize(900, 60);
        line->show();
    }
    waitUntil([] { return true; });
    // A road ends once the page shows the whole list, its total included.
    const auto caughtUp = [&] {
        waitUntil([] { return true; });
        waitUntil([&] { return (!page || !page->totalPending()) && (!line || !line->totalPending()); });
    };

    if (cleanup) {
        const onebyone::Times times = onebyone::run(model, ids);
        caughtUp();
        onebyone::print(times, items, idle->size());
        return times.staged == ids.size() ? 0 : 1;
    }

    const Road single = timed([&] {
        for (int64_t id : ids) {
            bool finished = false;
            model.stage(id, {}, {}, [&finished] { finished = true; });
            waitUntil([&] { return finished && !model.busy(); });
        }
        caughtUp();
    });
    const size_t stagedOne = model.staged().size();
    model.setStaged({}, zizarer::testSeam());
    waitUntil([] { return true; });

    const Road batch = timed([&] {
        model.stageReviewBatch(ids);
        // An item refused ends the wait at the deadline.
        QElapsedTimer deadline;
        deadline.start();
        waitUntil([&] { return model.staged().size() == ids.size() || deadline.elapsed() > 900'000; });
        caughtUp();
    });
    const size_t stagedBatch = model.staged().size();
    // Items taken out of the full list one at a time: the interface
    // thread's time from the change to the end of the turn after it.
    double changeTotalMs = 0;
    double changeMaxMs = 0;
    if (withLine) {
        caughtUp();
        // The busiest turn also counts the turns after the changes: where
        // the total is measured or shown.
        StallMeter meter;
        for (int change = 0; change < kChanges && change < static_cast<int>(ids.size()); ++change) {
            const double before = threadCpuMilliseconds();
            model.unstage(ids[static_cast<size_t>(change)]);
            QCoreApplication::processEvents();
            const double spent = threadCpuMilliseconds() - before;
            changeTotalMs += spent;
            changeMaxMs = std::max(changeMaxMs, spent);
        }
        caughtUp();
        const double changeBusiestMs = meter.busiestCpuMilliseconds();
        std::printf("%d changes of the full list with the free-space line: %.3f ms a change on the thread "
                    "(at most %.3f ms), busiest turn %.3f ms on the thread\nCHANGE_MEAN_CPU_MS %.3f\n"
                    "CHANGE_MAX_CPU_MS %.3f\nCHANGE_BUSIEST_CPU_MS %.3f\n",
                    kChanges, changeTotalMs / kChanges, changeMaxMs, changeBusiestMs, changeTotalMs / kChanges,
                    changeMaxMs, changeBusiestMs);
    }
    std::printf("%d items: one by one %.3f s (%zu staged, longest stall %.2f ms, %.2f ms of it on the thread, "
                "busiest turn %.2f ms on the thread) · one selection %.3f s (%zu staged, longest stall %.2f ms, "
                "%.2f ms on the thread, busiest turn %.2f ms)\n",
                items, single.seconds, stagedOne, single.stallMs, single.stallCpuMs, single.busiestCpuMs,
                batch.seconds, stagedBatch, batch.stallMs, batch.stallCpuMs, batch.busiestCpuMs);
    std::printf("SINGLE_SECONDS %.6f\nSINGLE_STALL_MS %.3f\nSINGLE_STALL_CPU_MS %.3f\nSINGLE_BUSIEST_CPU_MS %.3f\n"
                "BATCH_SECONDS %.6f\nBATCH_STALL_MS %.3f\nBATCH_STALL_CPU_MS %.3f\nBATCH_BUSIEST_CPU_MS %.3f\n",
                single.seconds, single.stallMs, single.stallCpuMs, single.busiestCpuMs, batch.seconds, batch.stallMs,
                batch.stallCpuMs, batch.busiestCpuMs);
    return stagedOne == ids.size() && stagedBatch == ids.size() ? 0 : 1;
}
