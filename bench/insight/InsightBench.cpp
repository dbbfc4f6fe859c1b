// SPDX-License-Identifier: MIT
// insight_bench [ROOT]
//
// 1. FolderArchetypes::assess of a folder of 1,000,000 children (the
//    interface thread's budget is 16 ms), median of 15 runs.
// 2. FolderSymlinks::index of a synthetic 2,000,000-node tree (one node in
//    50 a link), median of 5 runs, with the process's peak memory.
// 3. With ROOT: the scan of ROOT and the index of its root, the index's
//    share of the scan time, same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/insight/FolderArchetypes.h"
#include "diskcore/insight/FolderSymlinks.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/ScanBuilder.h"

using namespace diskcore;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the work the given number of times, sorts the wall-clock samples and takes the middle one,
// so a slow first run or a stray interruption doesn't move the result. 15 runs pick index 7, 5
// runs index 2 and 3 runs index 1; an even count would give the upper of the two middle samples.
// The number of runs must be at least 1.
template <typename Work>
double medianMilliseconds(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

ScanResult wideFolder(int children) {
    ScanBuilder builder("/home/bench/projects");
    // main addresses this folder as node 1, so it has to stay the first node added after the root.
    const int64_t folder = builder.addDirectory(ScanBuilder::kRoot, "big");
    for (int i = 0; i < children; ++i) {
        std::string name = "file-";
        name += std::to_string(i);
        name += ".dat";
        builder.addFile(folder, name, 10, 4096);
    }
    return builder.finish();
}

// Folders of 49 files and one link, ten folders to a level.
ScanResult linkTree(int nodes) {
    ScanBuilder builder("/home/bench/tree");
    // Serves as the queue of a breadth-first build: each folder made is appended, and the outer
    // loop takes them in order. A visited folder adds ten more while the node limit allows, so the
    // queue can't run dry first.
    std::vector<int64_t> folders{ScanBuilder::kRoot};
    // Starts at 1 because the root counts as a node.
    int made = 1;
    for (size_t next = 0; made < nodes; ++next) {
        // Copied out by value, since the push_back below may reallocate the vector.
        const int64_t parent = folders[next];
        for (int d = 0; d < 10 && made < nodes; ++d, ++made) {
            std::string name = "d";
            name += std::to_string(d);
            folders.push_back(builder.addDirectory(parent, name));
        }
        for (int f = 0; f < 49 && made < nodes; ++f, ++made) {
            std::string name = "f";
            name += std::to_string(f);
            builder.addFile(parent, name, 100, 4096);
        }
        // The link comes last, so a folder cut short by the limit has none. With 2,000,000 nodes,
        // 33,333 folders get their full 60 children, which with the root makes 1,999,981; the last
        // 19 nodes are ten folders and nine files, leaving 33,333 links.
        if (made < nodes) {
            builder.addSymlink(parent, "link");
            ++made;
        }
    }
    return builder.finish();
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: insight_bench [ROOT]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    cli::Values values(argv[0]);
    if (argc > 1) {
        values.existing("ROOT", argv[1], cli::PathKind::folder);
    }
    // Checked before the large trees are built, so a bad ROOT ends the run at once.
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    const ScanResult wide = wideFolder(1'000'000);
    const double assess = medianMilliseconds(15, [&] { (void)FolderArchetypes::assess(wide, 1, std::nullopt); });
    size_t links = 0;
    // A lower bound for assess: one pass over the same children that only touches their nodes. The
    // sum is printed below so that the optimizer can't drop the loop.
    const double floor = medianMilliseconds(15, [&] {
        for (int64_t child : wide.children(1)) {
            links += wide.nodes[static_cast<size_t>(child)].isSymlink + wide.nodes[static_cast<size_t>(child)].name.size();
        }
    });
    std::printf("assess, 1,000,000 children: %.2f ms (median of 15); reading each child's flags and name length "
                "alone: %.2f ms (%zu)\n",
                assess, floor, links % 7);

    const ScanResult tree = linkTree(2'000'000);
    FolderSymlinkIndex index;
    // Each run assigns over the last index, so releasing the previous one is part of the later
    // samples.
    const double indexTime = medianMilliseconds(5, [&] { index = FolderSymlinks::index(tree, 0); });
    // The peak covers the whole process, including the million-child folder that is still alive,
    // but not the scan of ROOT, which starts later. It prints 0 when no value is available.
    std::printf("index, %zu nodes, %lld links: %.1f ms (median of 5), %zu kept, peak RSS %.0f MiB\n",
                tree.nodes.size(), static_cast<long long>(index.totalCount), indexTime, index.candidates.size(),
                static_cast<double>(ProcessMemory::peakResidentBytes().value_or(0)) / 1048576.0);

    if (argc > 1) {
        ScanOptions options;
        options.root = argv[1];
        // The scan is timed once and the index three times, so the share compares a median with a
        // single sample: 20 ms against 4,000 ms prints 0.5 %.
        const auto start = Clock::now();
        const ScanResult scan = DiskScanner::scan(options, CancellationToken());
        const double scanTime = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        FolderSymlinkIndex rootIndex;
        const double rootIndexTime = medianMilliseconds(3, [&] { rootIndex = FolderSymlinks::index(scan, 0); });
        std::printf("scan of %s, %zu nodes: %.0f ms; index %.1f ms (%lld links) = %.1f %% of the scan\n", argv[1],
                    scan.nodes.size(), scanTime, rootIndexTime, static_cast<long long>(rootIndex.totalCount),
                    100.0 * rootIndexTime / scanTime);
    }
    return 0;
}
