// SPDX-License-Identifier: MIT
// Every walk over a tree on disk, on a chain of folders far deeper than any
// stack or descriptor table would hold one level each: with 256 open files
// allowed and a small stack, each walk finishes and answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskcore/aisessions/AISessionInventory.h"
#include "diskcore/aisessions/ConversationExportStaging.h"
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Drives a table of cases, each pairing a place for the deep chain with a closure that runs one
// walk and sums up its result as a string. For each case the loop makes a fresh folder with the
// same small files, grows the chain first if the case names a parent, and then runs the closure
// through withFewResources and compares the strings. The staging case names no parent, because its
// folder does not exist until the closure has created it.
constexpr int kDepth = 20000;
constexpr int kOpenFiles = 256;
constexpr size_t kStack = 256 * 1024;

// Uses lstat, so a symbolic link counts as existing even when its target is gone; a failing lstat
// reads as absent.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

TEST(DeepTreeWalk, EveryWalkFinishesWithFewDescriptorsAndASmallStack) {
    struct Case {
        const char* name;
        // Where the chain goes, below the test's folder.
        const char* chainParent;
        // Runs the walk over the tree and says what it found.
        std::function<std::string(const TempDir&)> walk;
        std::string expected;
    };
    const Case cases[] = {
        {"permanent deletion of node_modules", "project/node_modules",
         [](const TempDir& dir) {
             const std::string target = dir.path("project/node_modules");
             auto removal = PermanentDeletion::remove(target, std::nullopt);
             // Count, completeness and what is left on disk go into one string, so a right count
             // with a folder left behind still fails. With kDepth at 20000 the match is "removed
             // 20004 complete gone".
             return "removed " + std::to_string(removal.removed) + (removal.complete() ? " complete" : " partly") +
                    (exists(target) ? " left" : " gone");
         },
         // The chain's folders, the package, its file and node_modules.
         "removed " + std::to_string(kDepth + 1 + 3) + " complete gone"},
        {"the conversation export's staging folder, removed", nullptr,
         [](const TempDir& dir) {
             auto staging = ConversationExportStaging::create(dir.path("out/export.zip"), "DEEP");
             const std::string folder = staging.path();
             // This chain is grown inside the closure, so building it runs under the same limits
             // as the removal.
             DeepChain chain(folder, "chain", kDepth);
             staging.remove();
             return std::string(exists(folder) ? "left" : "gone");
         },
         "gone"},
        {"live measurement", "project/node_modules",
         [](const TempDir& dir) {
             CancellationToken cancel;
             // Both the single and the parallel measurement have to admit the gap; the first that
             // does not ends the case with the failing text.
             for (int parallelism : {1, 4}) {
                 auto report = RemovalMeasurement::measure({dir.path("project/node_modules")}, {}, 1'000'000,
                                                           cancel, parallelism);
                 // Both signs are needed: the incomplete flag and at least one skipped entry. A
                 // total that looks finished would hide the part too deep to measure.
                 if (!report.incomplete || report.skippedEntries == 0) {
                     return std::string("complete without the deep part");
                 }
             }
             return std::string("incomplete, said so");
         },
         "incomplete, said so"},
        {"scan", "project/node_modules",
         [](const TempDir& dir) {
             ScanOptions options;
             options.root = dir.path("project");
             CancellationToken cancel;
             ScanResult result = DiskScanner::scan(options, cancel);
             // Unlike the live measurement, the scan must reach the bottom: 20000 + 1 + 4 = 20005
             // nodes and nothing skipped.
             return std::to_string(result.nodes.size()) + " nodes, " + std::to_string(result.skipped) + " skipped";
         },
         // The project, node_modules, the package, its file and the chain.
         std::to_string(kDepth + 1 + 4) + " nodes, 0 skipped"},
        {"AI session inventory", "home/.claude/projects/p",
         [](const TempDir& dir) {
             CancellationToken cancel;
             AISessionInventory::Configuration configuration{dir.path("home"),
                                                             AISessionInventory::standardLimits()};
             auto report = AISessionInventory::discover(configuration, cancel);
             // The chain hangs in the same folder as session.jsonl, so the one transcript must be
             // found beside it.
             return std::to_string(report.sessions.size()) + " sessions";
         },
         "1 sessions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir(scratchBase());
        dir.write("project/node_modules/left-pad/index.js", "module.exports = 1;");
        dir.write("home/.claude/projects/p/session.jsonl", "{}\n");
        dir.mkdir("out");
        // Declared after dir, so it is destroyed before dir is.
        std::optional<DeepChain> chain;
        if (c.chainParent) {
            chain.emplace(dir.path(c.chainParent), "chain", kDepth);
        }

        EXPECT_EQ(withFewResources([&] { return c.walk(dir); }, kOpenFiles, kStack), c.expected);
    }
}
