// SPDX-License-Identifier: MIT
// Moves N staged files to the freedesktop Trash through the explorer model's
// reviewed cleanup (every item re-checked: preflight with its rescan and
// in-use check, exclusions, safety check, full identity at the move), and
// reports the time and the longest stall of the event loop; then the same
// number of files through the disk part of the re-check and the move alone.
//
//   cleanup_bench WORK [FILES] [--model-only]   (default 10,000; the last
//   leaves out the second part, for profiling the model road)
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
#include <cstdlib>
#include <string>

#include "../support/StallMeter.h"
#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/ExplorerModel.h"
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: cleanup_bench WORK [FILES] [--model-only]\n");
        return 2;
    }
    const std::string work = argv[1];
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const bool modelOnly = argc > 3 && std::string(argv[3]) == "--model-only";
    ::mkdir(work.c_str(), 0755);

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
        node.name = "f" + std::to_string(i);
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
