// SPDX-License-Identifier: MIT
// Moves N staged files to the freedesktop Trash through the explorer model's
// reviewed cleanup (every item re-checked: preflight with its rescan and
// in-use check, exclusions, safety check, full identity at the move), and
// reports the time (from the confirmation on, answered at once), how long
// the confirmation took before and after its alert, how long the interface
// thread held on to one event and
// where the threads spent their time; then the same number of files through
// the disk part of the re-check and the move alone.
//
//   cleanup_bench WORK [FILES] [--model-only | --floor | --one-by-one] [--spin-meter]
//   (default 10,000; --model-only leaves out the second part, for profiling
//   the model road; --floor times only the checks the road keeps and the
//   move, in one loop on one thread, phase by phase (see floorRun);
//   --one-by-one times FILES files directly in one folder staged one at a
//   time and then cleaned up, from the first staging to the end of the run,
//   with kIdleProcesses idle processes running (see oneByOneRun), and with
//   --floor as well, the same road's checks alone;
//   --spin-meter adds the zero-interval stall meter of earlier
//   figures, which keeps the interface thread polling on a core of its own)
// WORK (an absolute path) must be an empty or missing folder on the file system of
// $XDG_DATA_HOME (the run script points both at one folder).
#include <fcntl.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/HoldMeter.h"
#include "../support/OneByOneRoad.h"
#include "../support/StallMeter.h"
#include "../support/ThreadTimes.h"
#include "diskcore/cleanup/CleanupPreflight.h"
#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/ProcessUseSnapshot.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/CleanupLeg.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "tools/EventLoopWait.h"

namespace {

void waitUntil(const std::function<bool()>& done) {
    zizarer::tools::waitUntil(done, 1);
}

// FILES files of 100 bytes in folders of 100.
void makeTree(const std::string& root, int files) {
    ::mkdir(root.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) {
            ::mkdir(folder.c_str(), 0755);
        }
        const std::string path = folder + "/f" + std::to_string(i);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        static const char content[100] = {'x'};
        (void)!::write(fd, content, sizeof content);
        ::close(fd);
    }
}

// Seconds on the monotonic clock, for the floor's phases.
double secondsNow() {
    return static_cast<double>(holdmeter::monotonicNanoseconds()) / 1e9;
}

// The checks the road keeps and the move, without the model, its threads and
// hand-offs, in one loop on one thread, in the road's batches: the preflight
// of a batch (tool rules, exclusions and the first safety pass of each item,
// one walk of this user's processes for the batch's in-use checks, the last
// safety pass), then for each item the executor's safety check, the full
// identity and the move, with the records prepared 1,024 at a time. Prints
// the whole and each phase, and one walk of /proc timed alone.
struct Floor {
    double seconds = 0, preflight = 0, lastCheck = 0, move = 0, records = 0, walk = 0;
    int moved = 0;
    int batches = 0;
    size_t walkUses = 0;
};

// A scan of `tree` and the ids of its files.
std::pair<diskcore::ScanResult, std::vector<int64_t>> scanFiles(const std::string& tree) {
    diskcore::ScanOptions options;
    options.root = tree;
    diskcore::ScanResult scan = diskcore::DiskScanner::scan(options, diskcore::CancellationToken());
    std::vector<int64_t> ids;
    for (int64_t id = 0; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
        if (!scan.nodes[static_cast<size_t>(id)].isDirectory) {
            ids.push_back(id);
        }
    }
    return {std::move(scan), std::move(ids)};
}

Floor floorOf(const diskcore::ScanResult& scan, const std::vector<int64_t>& ids) {
    auto& trash = diskcore::FreedesktopTrash::standard();
    const std::string home = diskcore::paths::homeDirectory();
    const diskcore::CancellationToken token;

    double walk = secondsNow();
    const auto snapshot = diskcore::ProcessUseSnapshot::take(diskcore::LinuxProcessTable::shared(), ::getuid(),
                                                             token, 0);
    walk = secondsNow() - walk;

    double records = 0, preflight = 0, lastCheck = 0, move = 0;
    const double start = secondsNow();
    int moved = 0;
    int batches = 0;
    {
        const diskcore::SharedEvidenceScope run;
        size_t prepared = 0;
        size_t batchSize = zizarer::CleanupLegState::kFirstBatch;  // as the road's batches
        for (size_t first = 0; first < ids.size();) {
            const size_t last = std::min(first + batchSize, ids.size());
            const double batchStart = secondsNow();
            double at = batchStart;
            while (prepared < last) {
                std::vector<std::string> paths;
                for (size_t i = prepared; i < std::min(prepared + 1024, ids.size()); ++i) {
                    paths.push_back(scan.path(ids[i]));
                }
                trash.prepare(paths);
                prepared += paths.size();
            }
            double next = secondsNow();
            records += next - at;
            at = next;
            const std::vector<int64_t> batch(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                             ids.begin() + static_cast<std::ptrdiff_t>(last));
            const auto failures = diskcore::CleanupPreflight::validateEach(batch, scan, {}, {}, {}, home, token);
            ++batches;
            next = secondsNow();
            preflight += next - at;
            for (size_t i = first; i < last; ++i) {
                const std::string path = scan.path(ids[i]);
                const auto& node = scan.nodes[static_cast<size_t>(ids[i])];
                try {
                    if (failures[i - first]) {
                        std::rethrow_exception(failures[i - first]);
                    }
                    at = secondsNow();
                    struct stat status {};
                    diskcore::CleanupSafety::validate(path, node, scan.rootPath, false, home, status);
                    next = secondsNow();
                    lastCheck += next - at;
                    at = next;
                    trash.moveToTrash(path, diskcore::FileIdentity::full(status));
                    move += secondsNow() - at;
                    ++moved;
                } catch (const std::exception& error) {
                    if (moved == static_cast<int>(i)) {
                        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
                    }
                }
            }
            batchSize = zizarer::CleanupLegState::nextBatch(batchSize, secondsNow() - batchStart);
            first = last;
        }
        const double at = secondsNow();
        trash.release();
        records += secondsNow() - at;
    }
    return Floor{secondsNow() - start, preflight, lastCheck, move, records, walk, moved, batches,
                 snapshot.useCount()};
}

void printFloor(const Floor& f) {
    std::printf("checks and move only: %d files in %.3f s (preflight %.3f s, last check and identity %.3f s, "
                "move %.3f s, records %.3f s; %d batches); one walk of /proc alone %.1f ms (%zu uses)\n",
                f.moved, f.seconds, f.preflight, f.lastCheck, f.move, f.records, f.batches, f.walk * 1e3,
                f.walkUses);
}

int floorRun(const std::string& work, int files) {
    const std::string tree = work + "/floor-tree";
    makeTree(tree, files);
    const auto [scan, ids] = scanFiles(tree);
    const Floor f = floorOf(scan, ids);
    printFloor(f);
    std::printf("FLOOR_SECONDS %.6f\nFLOOR_PREFLIGHT %.6f\nFLOOR_LAST_CHECK %.6f\nFLOOR_MOVE %.6f\n"
                "FLOOR_RECORDS %.6f\nWALK_MS %.3f\n",
                f.seconds, f.preflight, f.lastCheck, f.move, f.records, f.walk * 1e3);
    return 0;
}

// The idle processes of the one-by-one road: a desktop's worth.
constexpr int kIdleProcesses = 300;

// The road of an owner (or model_smoke --scan DIR --cleanup) adding items to
// the cleanup list one at a time, with the real checks and a live process
// table, then confirming the cleanup of all of them.
int oneByOneRun(const std::string& work, int files, bool withFloor) {
    const std::string tree = work + "/one-by-one";
    onebyone::makeFlatTree(tree, files);
    const onebyone::IdleProcesses idle(kIdleProcesses);
    auto services = zizarer::ExplorerServices::standard();
    services.startupCheck = true;
    onebyone::ConfirmingHeadless platform;
    zizarer::ExplorerModel model(services, platform);
    model.start(tree, std::nullopt, false, false, false);
    waitUntil([&] { return !model.isScanning() && !model.busy(); });
    const auto scan = model.scan();
    if (!scan) {
        std::fprintf(stderr, "cleanup_bench: the scan failed: %s\n", model.progress().c_str());
        return 1;
    }
    std::vector<int64_t> ids;
    for (int64_t id = 1; id < static_cast<int64_t>(scan->nodes.size()); ++id) {
        ids.push_back(id);
    }
    const onebyone::Times times = onebyone::run(model, ids);
    onebyone::print(times, files, idle.size());
    if (withFloor) {
        // The checks the road keeps, alone, on a tree of the same files,
        // with the same processes running: each item's staging check as the
        // model's worker makes it, then the run's checks and moves.
        const std::string floorTree = work + "/one-by-one-floor";
        onebyone::makeFlatTree(floorTree, files);
        const auto [floorScan, floorIds] = scanFiles(floorTree);
        const diskcore::CancellationToken token;
        const double start = secondsNow();
        for (int64_t id : floorIds) {
            const diskcore::StagingEvidenceScope evidence;
            services.preflight({id}, floorScan, {}, {}, {}, services.home, token);
        }
        const double staging = secondsNow() - start;
        const Floor run = floorOf(floorScan, floorIds);
        std::printf("  the checks alone: staging %.3f s, the run's ", staging);
        printFloor(run);
        std::printf("ROAD_FLOOR_SECONDS %.6f\nROAD_FLOOR_STAGING %.6f\nROAD_FLOOR_RUN %.6f\n",
                    staging + run.seconds, staging, run.seconds);
    }
    return times.staged == ids.size() ? 0 : 1;
}

// A point in time on the monotonic clock and in the calling thread's
// processor time.
struct Moment {
    int64_t wall = 0;
    int64_t cpu = 0;
    static Moment now() { return {holdmeter::monotonicNanoseconds(), holdmeter::threadCpuNanoseconds()}; }
    // "W ms (C ms of its CPU)" from here to `later`.
    std::string until(const Moment& later) const {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f ms (%.2f ms of its CPU)", static_cast<double>(later.wall - wall) / 1e6,
                      static_cast<double>(later.cpu - cpu) / 1e6);
        return text;
    }
};

// The owner who confirms the cleanup: answers its alert with "Move to
// Trash" (every other one as a program without windows does) and notes when
// it was asked. A real alert runs an event loop of its own, so the
// confirmation's work before it and the run's start after it are two holds
// of the interface thread.
class ConfirmingPlatform : public zizarer::HeadlessPlatform {
public:
    size_t showAlert(const zizarer::AlertRequest& alert) override {
        if (alert.buttons.size() == 2 && alert.buttons[1] == "Move to Trash") {
            asked = Moment::now();
            return 1;
        }
        return HeadlessPlatform::showAlert(alert);
    }
    std::optional<Moment> asked;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: cleanup_bench WORK [FILES] [--model-only | --floor | --one-by-one] [--spin-meter]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--model-only --floor --one-by-one --spin-meter")) {
        return *exit;
    }
    if (argc < 2) {
        std::fprintf(stderr, "%s", kCommandLine);
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    // WORK is made if it is not there; its folder must be.
    const std::string work = values.destination("WORK", argv[1]);
    const int files =
        argc > 2 && argv[2][0] != '-' ? static_cast<int>(values.whole("FILES", argv[2], 1, 100'000'000)) : 10000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    HoldApplication app(argc, argv);
    bool modelOnly = false;
    bool floor = false;
    bool spinMeter = false;
    bool oneByOne = false;
    for (int at = 2; at < argc; ++at) {
        const std::string option = argv[at];
        oneByOne = oneByOne || option == "--one-by-one";
        modelOnly = modelOnly || option == "--model-only";
        floor = floor || option == "--floor";
        spinMeter = spinMeter || option == "--spin-meter";
    }
    ::mkdir(work.c_str(), 0755);
    if (oneByOne) {
        return oneByOneRun(work, files, floor);
    }
    if (floor) {
        return floorRun(work, files);
    }

    // The model road.
    const std::string tree = work + "/model-tree";
    makeTree(tree, files);
    auto services = zizarer::ExplorerServices::standard();
    services.startupCheck = true;
    ConfirmingPlatform platform;
    zizarer::ExplorerModel model(services, platform);
    model.start(tree, std::nullopt, false, false, false);
    waitUntil([&] { return !model.isScanning() && !model.busy(); });
    const auto scan = model.scan();
    if (!scan) {
        std::fprintf(stderr, "cleanup_bench: the scan failed: %s\n", model.progress().c_str());
        return 1;
    }
    zizarer::NodeIDSet staged;
    for (int64_t id = 0; id < static_cast<int64_t>(scan->nodes.size()); ++id) {
        if (!scan->nodes[static_cast<size_t>(id)].isDirectory) {
            staged.insert(id);
        }
    }
    model.setStaged(staged, zizarer::testSeam());
    // The window keeps only the model's set: the bench's own copy goes, so
    // that the peak memory is the program's.
    const size_t stagedCount = staged.size();
    staged = {};
    std::unique_ptr<StallMeter> spin;
    if (spinMeter) {
        spin = std::make_unique<StallMeter>();
    }
    LatenessMeter lateness;
    app.reset();
    const ThreadTimes threads;
    QElapsedTimer timer;
    timer.start();
    {
        // Ends when the run clears `busy`, without polling for it.
        QEventLoop loop;
        QObject::connect(&model, &zizarer::ExplorerModel::busyChanged, &loop, [&] {
            if (!model.busy()) {
                loop.quit();
            }
        });
        // Confirmed from an event, as the owner's click confirms it, so that
        // the confirmation and the run's start count among the interface
        // thread's events (here one event: the alert opens no loop).
        QTimer::singleShot(0, &model, [&] {
            const Moment started = Moment::now();
            model.trashStaged();
            const Moment ended = Moment::now();
            if (!platform.asked) {
                std::fprintf(stderr, "cleanup_bench: the cleanup asked for no confirmation\n");
            } else {
                std::printf("the confirmation up to its alert: %s; the run's start after it: %s\n",
                            started.until(*platform.asked).c_str(), platform.asked->until(ended).c_str());
            }
            if (!model.busy()) {
                loop.quit();
            }
        });
        loop.exec();
    }
    const double modelSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    threads.print("road");
    const double stall = spin ? spin->longestMilliseconds() : 0.0;
    std::printf("model road: %zu files in %.3f s; longest event on the interface thread %.2f ms (%.2f ms of its "
                "CPU), %lld events; a 4 ms timer late by at most %.2f ms\n  %s\n",
                stagedCount, modelSeconds, app.longestWallMilliseconds(), app.longestCpuMilliseconds(),
                static_cast<long long>(app.events()), lateness.worstMilliseconds(), model.progress().c_str());
    std::printf("the longest event: %s\n", app.longestWhat().c_str());
    if (spin) {
        std::printf("zero-interval stall meter: longest gap %.2f ms\n", stall);
    }
    std::printf("MODEL_SECONDS %.6f\nHOLD_MS %.3f\nHOLD_CPU_MS %.3f\nLATE_MS %.3f\n", modelSeconds,
                app.longestWallMilliseconds(), app.longestCpuMilliseconds(), lateness.worstMilliseconds());
    if (modelOnly) {
        return 0;
    }
    // The disk re-check and the move alone, as the run does them on the
    // interface thread for each item.
    const std::string bare = work + "/bare-tree";
    makeTree(bare, files);
    auto& trash = diskcore::FreedesktopTrash::standard();
    const std::string home = services.home;
    timer.restart();
    int moved = 0;
    for (int i = 0; i < files; ++i) {
        const std::string path = bare + "/d" + std::to_string(i / 100) + "/f" + std::to_string(i);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            continue;
        }
        diskcore::DiskNode node;
        node.name = std::string(diskcore::paths::lastComponent(path));
        node.device = status.st_dev;
        node.inode = status.st_ino;
        node.logicalBytes = status.st_size;
        node.modified = diskcore::Date::fromUnix(static_cast<double>(status.st_mtim.tv_sec) +
                                                 static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
        try {
            diskcore::CleanupSafety::validate(path, node, bare, false, home);
            trash.moveToTrash(path, diskcore::FileIdentity::full(status));
            ++moved;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        }
    }
    const double bareSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("safety check and move only: %d files in %.3f s\n", moved, bareSeconds);
    std::printf("BARE_SECONDS %.6f\n", bareSeconds);
    return 0;
}
