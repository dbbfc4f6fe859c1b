// SPDX-License-Identifier: MIT
// Reflinked copies on a real XFS volume, mounted from a loop file inside a
// private mount namespace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "diskcore/duplicates/DuplicateFinder.h"
#include "support/PrivateMounts.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;

// A machine that cannot provide the volume or the clone skips the test with a reason; once the
// copies exist, a wrong grouping or sharing flag fails it.
TEST(DuplicateReflinks, ReflinkedCopiesStayGroupedAndShowSharedStorage) {
    if (::access("/usr/sbin/mkfs.xfs", X_OK) != 0 && ::access("/sbin/mkfs.xfs", X_OK) != 0) {
        GTEST_SKIP() << "mkfs.xfs is not installed (xfsprogs)";
    }
    test::TempDir dir;
    const std::string image = dir.path("volume.img");
    const std::string mountPoint = dir.path("mnt");
    dir.mkdir("mnt");
    {
        // truncate() does not create a file, so an empty one is made first and then grown to 320
        // MiB without writing data.
        std::ofstream(image).close();
    }
    ASSERT_EQ(::truncate(image.c_str(), 320LL * 1024 * 1024), 0);
    if (std::system(("mkfs.xfs -q -m reflink=1 '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "mkfs.xfs could not make a reflink volume here";
    }
    // GTEST_SKIP returns from a void function and cannot be used in this lambda, so a reason to
    // skip travels out as text starting with "skip: ".
    const auto text = test::inPrivateMountNamespace([&]() -> std::string {
        if (std::system(("mount -o loop '" + image + "' '" + mountPoint + "' 2>/dev/null").c_str()) != 0) {
            return "skip: loop mounts are not allowed";
        }
        const std::string root = mountPoint + "/tree";
        ::mkdir(root.c_str(), 0700);
        // The temporary stream closes at the end of the statement, so all the bytes are in the
        // file before cp reads it.
        std::ofstream(root + "/original.bin") << std::string(256 * 1024, 'r');
        // With "always", cp fails where it cannot share blocks instead of quietly making an
        // ordinary copy.
        if (std::system(("cp --reflink=always '" + root + "/original.bin' '" + root + "/clone.bin'").c_str()) != 0) {
            return "skip: cp --reflink failed";
        }
        // Same bytes, but written separately: this file must join the group without being marked
        // as sharing storage.
        std::ofstream(root + "/plain.bin") << std::string(256 * 1024, 'r');
        const ScanResult scan = test::scanFolder(root);
        const auto groups =
            DuplicateFinder::find(scan, DuplicateSearchOptions(100, 4, false), nullptr, CancellationToken());
        std::string out = std::to_string(groups.size()) + " group of " +
                          (groups.empty() ? "0" : std::to_string(groups.front().nodeIDs().size()));
        const int64_t clone = test::nodeAt(scan, root + "/clone.bin");
        const int64_t plain = test::nodeAt(scan, root + "/plain.bin");
        bool cloneShares = false;
        bool plainShares = false;
        // A file without an allocation detail leaves its flag false.
        for (const auto& detail : scan.allocationDetails()) {
            cloneShares |= detail.nodeID == clone && detail.sharesStorage;
            plainShares |= detail.nodeID == plain && detail.sharesStorage;
        }
        return out + (cloneShares ? ", clone shares" : "") + (plainShares ? ", plain shares" : "");
    });
    if (!text) {
        GTEST_SKIP() << "this machine allows no private mount namespace";
    }
    // Searching backwards from position 0 tests only the start of the text; 6 is the length of
    // "skip: ".
    if (text->rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << text->substr(6);
    }
    EXPECT_EQ(*text, "1 group of 3, clone shares");
}
