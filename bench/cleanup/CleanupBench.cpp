// SPDX-License-Identifier: MIT
// Moves N staged files to the freedesktop Trash through the explorer model's
// reviewed cleanup (every item re-checked: preflight with its rescan and
// in-use check, exclusions, safety check, full identity at the move), and
// reports the time and the longest stall of the event loop; then the same
// number of files through the disk part of the re-check and the move alone.
//
//   cleanup_bench WORK [FILES] [--model-only | --floor]   (default 10,000;
//   --model-only leaves out the second part, for profiling the model road;
//   --floor times only what the road requires of the disk per item, in one
//   loop: its three safety checks in a run's shared evidence and the move
//   with the records prepared a batch of 1,024 at a time)
// WORK (an absolute path) must be an empty or missing folder on the file system of
// $XDG_DATA_HOME (the run script points both at one folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/StallMeter.h"
#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/trash/FreedesktopTrash.h"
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

// The disk work the road requires per item, without the model, its worker
// trips and the in-use check: the preflight's two safety checks and the last
// one, the full identity and the move with a prepared record.
int floorRun(const std::string& work, int files) {
    const std::string tree = work + "/floor-tree";
    makeTree(tree, files);
    std::vector<std::string> paths;
    std::vector<diskcore::DiskNode> nodes;
    for (int i = 0; i < files; ++i) {
        paths.push_back(tree + "/d" + std::to_string(i / 100) + "/f" + std::to_string(i));
        struct stat status {};
        ::lstat(paths.back().c_str(), &status);
        diskcore::DiskNode node;
        node.name = std::string(diskcore::paths::lastComponent(paths.back()));
        node.device = status.st_dev;
        node.inode = status.st_ino;
        node.logicalBytes = status.st_size;
        node.modified = diskcore::Date::fromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        nodes.push_back(node);
    }
    auto& trash = diskcore::FreedesktopTrash::standard();
    const std::string home = diskcore::paths::homeDirectory();
    QElapsedTimer timer;
    timer.start();
    int moved = 0;
    {
        const diskcore::SharedEvidenceScope run;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (i % 1024 == 0) {
                trash.prepare(std::vector<std::string>(
                    paths.begin() + static_cast<std::ptrdiff_t>(i),
                    paths.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1024, paths.size()))));
            }
            try {
                for (int check = 0; check < 3; ++check) {
                    diskcore::CleanupSafety::validate(paths[i], nodes[i], tree, false, home);
                }
                struct stat status {};
                ::lstat(paths[i].c_str(), &status);
                trash.moveToTrash(paths[i], diskcore::FileIdentity::full(status));
                ++moved;
            } catch (const std::exception& error) {
                if (moved == static_cast<int>(i)) {
                    std::fprintf(stderr, "%s: %s\n", paths[i].c_str(), error.what());
                }
            }
        }
        trash.release();
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("checks and move only: %d files in %.3f s\nFLOOR_SECONDS %.6f\n", moved, seconds, seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: cleanup_bench WORK [FILES] [--model-only | --floor]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--model-only --floor")) {
        return *exit;
    }
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: cleanup_bench WORK [FILES] [--model-only | --floor]\n");
        return 2;
    }
    const std::string work = argv[1];
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const bool modelOnly = argc > 3 && std::string(argv[3]) == "--model-only";
    ::mkdir(work.c_str(), 0755);
    if (argc > 3 && std::string(argv[3]) == "--floor") {
        return floorRun(work, files);
    }

    // The model road.
    const std::string tree = work + "/model-tree";
    makeTree(tree, files);
    auto services = zizarer::ExplorerServices::standard();
    services.startupCheck = true;
    zizarer::HeadlessPlatform platform;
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
    model.setStaged(staged, zizarer::ExplorerModelSeam{});
    StallMeter meter;
    QElapsedTimer timer;
    timer.start();
    model.performReviewedCleanup(zizarer::NodeIDList(staged.begin(), staged.end()), {});
    waitUntil([&] { return !model.busy(); });
    const double modelSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("model road: %zu files in %.3f s, longest event-loop stall %.2f ms\n  %s\n", staged.size(),
                modelSeconds, meter.longestMilliseconds(), model.progress().c_str());

    if (modelOnly) {
        std::printf("MODEL_SECONDS %.6f\nSTALL_MS %.3f\n", modelSeconds, meter.longestMilliseconds());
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
    std::printf("MODEL_SECONDS %.6f\nBARE_SECONDS %.6f\nSTALL_MS %.3f\n", modelSeconds, bareSeconds,
                meter.longestMilliseconds());
    return 0;
}
