// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <string>

#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/volumes/MountTableWatch.h"
#include "support/ErrorMessage.h"
#include "support/PrivateMounts.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

// The watch reads the table once and again only after the kernel marked it:
// a mount that appears or goes during a run is seen by the next question,
// and questions in between read nothing. The run's safety checks, which
// share one watch, refuse a folder while a volume is mounted below it.
TEST(MountTableWatch, AMountThatComesOrGoesMidRunIsSeenByTheNextQuestion) {
    TempDir dir;
    dir.write("root/folder/file", "x");
    dir.mkdir("root/folder/sub");
    const ScanResult scan = scanFolder(dir.path("root"));
    const std::string folder = dir.path("root/folder");
    const std::string sub = dir.path("root/folder/sub");
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        std::string out;
        MountTableWatch watch;
        // Asks the watch, then tells how many times it read the table so far.
        auto line = [&](const std::string& what) {
            const size_t below = watch.mountsAtOrBelow(folder).size();
            out += what + ": " + std::to_string(below) + " below, " + std::to_string(watch.reads()) +
                   " reads\n";
        };
        const DiskNode& node = scan.nodes[static_cast<size_t>(nodeAt(scan, folder))];
        auto check = [&] {
            const std::string message = errorMessage([&] {
                CleanupSafety::validate(folder, node, dir.path("root"), false, "/nonexistent-home");
            });
            out += "check: " + (message.empty() ? std::string("passes") : message) + "\n";
        };
        const SharedEvidenceScope run;
        line("start");
        line("unchanged");
        check();
        mountTmpfs(sub);
        line("mounted");
        line("unchanged");
        check();
        if (::umount(sub.c_str()) != 0) {
            throw std::runtime_error("umount failed");
        }
        line("unmounted");
        check();
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "start: 0 below, 1 reads\n"
                     "unchanged: 0 below, 1 reads\n"
                     "check: passes\n"
                     "mounted: 1 below, 2 reads\n"
                     "unchanged: 1 below, 2 reads\n"
                     "check: Refusing unsafe path " + folder + ": the mounted volume at " + sub +
                         " lies at or below it\n"
                     "unmounted: 0 below, 3 reads\n"
                     "check: passes\n");
}
