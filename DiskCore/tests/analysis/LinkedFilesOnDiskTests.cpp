// SPDX-License-Identifier: MIT
// What removing a selection frees, by the scan's allocation index, set
// against the live removal measurement and `du` on a folder of hard-linked
// build outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::nodeAt;
using diskcore::test::scanFolder;
using diskcore::test::TempDir;

namespace {

// `du`'s total of the files under `paths` (folders' own blocks left out, as
// the scan leaves them out): each file with several names once.
int64_t duTotal(const std::vector<std::string>& paths) {
    std::string command = "find";
    for (const auto& path : paths) {
        command += " '" + path + "'";
    }
    command += " -type f -print0 | du -cB1 --files0-from=-";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    long long total = -1;
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        long long value = 0;
        if (std::sscanf(line, "%lld", &value) == 1) {
            total = value;  // the last line is the total
        }
    }
    if (pipe) {
        ::pclose(pipe);
    }
    return total;
}

int64_t measuredFrees(const std::vector<std::string>& paths) {
    CancellationToken token;
    return RemovalMeasurement::measure(paths, {}, RemovalMeasurement::kStandardEntryLimit, token)
        .total.freesBytes;
}

// A cargo-like target folder whose outputs are linked twice or three times,
// one output also linked from a cache outside it, and a file linked from two
// sibling folders.
struct LinkedTree {
    TempDir dir;
    ScanResult scan;

    LinkedTree() {
        for (const char* folder : {"target/debug/deps", "target/release", "cache", "b"}) {
            dir.mkdir(folder);
        }
        dir.writeSized("target/debug/app", 20000);
        dir.hardlink("target/debug/app", "target/debug/deps/app-1f2e");
        dir.writeSized("target/debug/libcore.rlib", 12000);
        dir.hardlink("target/debug/libcore.rlib", "target/debug/deps/libcore-9a.rlib");
        dir.hardlink("target/debug/libcore.rlib", "target/release/libcore.rlib");
        dir.writeSized("target/debug/build/out.txt", 5000);
        dir.writeSized("target/debug/libshared.so", 9000);
        dir.hardlink("target/debug/libshared.so", "cache/libshared.so");
        dir.writeSized("a/one.bin", 10000);
        dir.hardlink("a/one.bin", "b/one.bin");
        dir.writeSized("b/own.bin", 3000);
        scan = scanFolder(dir.root());
    }

    std::vector<int64_t> ids(const std::vector<std::string>& relative) const {
        std::vector<int64_t> out;
        for (const auto& path : relative) {
            out.push_back(nodeAt(scan, dir.path(path)));
        }
        return out;
    }
    std::vector<std::string> paths(const std::vector<std::string>& relative) const {
        std::vector<std::string> out;
        for (const auto& path : relative) {
            out.push_back(dir.path(path));
        }
        return out;
    }
};

}  // namespace

TEST(LinkedFilesOnDisk, SelectionFiguresAgreeWithTheLiveMeasurement) {
    const LinkedTree tree;
    const StorageAllocationIndex index(tree.scan);
    struct Row {
        std::vector<std::string> selection;
        bool everyNameInside;  // then `du` of the selection is what it frees
    };
    const std::vector<Row> rows = {
        {{"target"}, false},                    // libshared.so stays with the cache
        {{"target", "cache"}, true},
        {{"target/debug"}, false},              // libcore keeps its release name
        {{"target/debug", "target/release"}, false},
        {{"target/debug/deps"}, false},         // every name there has another
        {{"a", "b"}, true},                     // one file linked from both
        {{"a"}, false},
        {{"b"}, false},
        {{"target", "target/debug"}, false},    // the inner one counts with the outer
        {{"a/one.bin"}, false},
    };
    for (const Row& row : rows) {
        std::string label;
        for (const auto& path : row.selection) {
            label += path + " ";
        }
        SCOPED_TRACE(label);
        const auto frees = measuredFrees(tree.paths(row.selection));
        EXPECT_EQ(index.selectionExclusiveBytes(tree.scan, tree.ids(row.selection)), frees);
        if (row.everyNameInside) {
            EXPECT_EQ(frees, duTotal(tree.paths(row.selection)));
        }
        if (row.selection.size() == 1) {
            EXPECT_EQ(index.summary(tree.scan.nodes[static_cast<size_t>(tree.ids(row.selection)[0])]).exclusiveBytes,
                      frees)
                << "one node's own figure";
        }
    }
    // The scan holds every name: its root frees what du counts.
    EXPECT_EQ(index.summary(tree.scan.nodes[0]).exclusiveBytes, duTotal({tree.dir.root()}));
}
