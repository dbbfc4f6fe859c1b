// SPDX-License-Identifier: MIT
// Scans in a process that may start only a few threads: the scan reads with
// the readers that started, or alone, and never waits for one that did not.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diskcore/scan/DiskScanner.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Folders in three levels, enough to keep eight readers busy.
void buildFolders(const test::TempDir& dir) {
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 12; ++b) {
            const std::string folder = "t" + std::to_string(a) + "/m" + std::to_string(b);
            dir.write(folder + "/f", std::string(static_cast<size_t>(a + b), 'x'));
            dir.write(folder + "/inner/g", "g");
        }
    }
}

// The node count and a digest of every node's path and sizes, in node
// order.
std::string describe(const ScanResult& scan) {
    std::string text;
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        text += scan.path(static_cast<int64_t>(i)) + " " + std::to_string(scan.nodes[i].logicalBytes) + " " +
                std::to_string(scan.nodes[i].allocatedBytes) + "\n";
    }
    return std::to_string(scan.nodes.size()) + " nodes, " + std::to_string(scan.skipped) + " skipped, digest " +
           std::to_string(std::hash<std::string>{}(text));
}

}  // namespace

TEST(ScanThreadLimit, TheReadersThatCouldStartReadTheWholeTree) {
    test::TempDir dir;
    buildFolders(dir);
    test::lendToThreadLimitedUser(dir.root());
    ScanOptions options;
    options.root = dir.root();
    options.parallelism = 8;
    const std::string expected = describe(DiskScanner::scan(options, CancellationToken()));
    // No reader at all, one, and three of the eight asked for.
    for (int extra : {0, 1, 3}) {
        auto answer = test::withThreadLimit(extra, [&] { return describe(DiskScanner::scan(options, CancellationToken())); },
                                            30);
        if (!answer) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        EXPECT_EQ(*answer, expected) << extra << " threads beside the scan's own";
    }
}
