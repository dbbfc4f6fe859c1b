// SPDX-License-Identifier: MIT
// Used space and its percentage read as `df` prints them, on a file system
// that reserves blocks for the administrator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "diskcore/foundation/Paths.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/volumes/DriveMonitor.h"
#include "diskcore/volumes/SystemInventory.h"
#include "diskcore/volumes/UsedSpace.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

TEST(UsedSpace, DfPercentTable) {
    struct Case {
        int64_t used, available;
        std::optional<int> percent;
    } cases[] = {
        {24536032, 75801156, 25},  // 24.45 % rounds up
        {50, 50, 50},              // exact stays
        {0, 100, 0},
        {1, 0, 100},
        {1, 999, 1},  // 0.1 % rounds up to 1
        {0, 0, std::nullopt},
        {-1, 10, std::nullopt},
        {INT64_MAX, INT64_MAX, 50},  // no overflow
        {INT64_MAX, 1, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dfUsedPercent(c.used, c.available), c.percent) << c.used << " / " << c.available;
    }
}

TEST(UsedSpace, UsedIsTotalLessFreeBlocks) {
    struct Case {
        std::optional<int64_t> total, available, free, used;
    } cases[] = {
        {1000, 300, 800, 200},           // 500 reserved: counted neither used nor available
        {1000, 300, std::nullopt, 700},  // free unknown: total − available
        {1000, 300, 200, 700},           // free below available is not believed
        {1000, 300, 1200, 700},          // nor free above total
        {1000, 1200, 1200, std::nullopt},
        {std::nullopt, 300, 800, std::nullopt},
        {1000, std::nullopt, 800, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usedSpace(c.total, c.available, c.free), c.used);
    }
    MountedVolumeInfo volume;
    volume.totalCapacity = 1000;
    volume.availableCapacity = 300;
    volume.freeCapacity = 800;
    EXPECT_EQ(volume.usedCapacity(), 200);
    EXPECT_EQ(volume.usedPercent(), 40);
}

namespace {

// "size used avail pcent" of `df -B1` for `path`.
std::string dfLine(const std::string& path) {
    ProcessRequest request;
    request.executable = "/usr/bin/df";
    request.arguments = {"-B1", "--output=size,used,avail,pcent", path};
    request.timeLimit = 30;
    const ProcessResult result = ChildProcessRunner::shared().run(request, CancellationToken());
    if (!result.isSuccess()) {
        throw std::runtime_error("df failed");
    }
    std::istringstream lines(result.output);
    std::string header, size, used, avail, pcent;
    std::getline(lines, header);
    lines >> size >> used >> avail >> pcent;
    return size + " " + used + " " + avail + " " + pcent;
}

}  // namespace

// Half the blocks of a fresh ext4 are reserved for root (mkfs.ext4 -m 50):
// the volume's used figure and percentage, and the drive monitor's free
// share, read as `df` prints them, not as if the reserve were in use.
TEST(UsedSpace, ReservedBlocksCountAsDfCountsThem) {
    if (::access("/usr/bin/df", X_OK) != 0) {
        GTEST_SKIP() << "df is not installed";
    }
    TempDir dir;
    dir.mkdir("volume");
    const std::string target = paths::standardized(dir.path("volume"));
    std::optional<std::string> seen = inPrivateMountNamespace([&]() -> std::string {
        if (auto refused = mountExt4Image(dir.path("reserved.img"), target, 32, {"-m", "50"})) {
            return "skip: " + *refused;
        }
        const DetachedOnExit detached(target);
        {
            const int file = ::open((target + "/data").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(1 << 20, 'x');
            for (int i = 0; i < 5; ++i) {
                if (::write(file, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                    throw std::runtime_error("write failed");
                }
            }
            ::fsync(file);
            ::close(file);
            ::sync();
        }
        std::string out = "df: " + dfLine(target) + "\n";
        for (const MountedVolumeInfo& volume : SystemInventory::mountedVolumes()) {
            if (volume.mountPoint == target) {
                out += "volume: " + std::to_string(volume.totalCapacity.value_or(-1)) + " " +
                       std::to_string(volume.usedCapacity().value_or(-1)) + " " +
                       std::to_string(volume.availableCapacity.value_or(-1)) + " " +
                       std::to_string(volume.usedPercent().value_or(-1)) + "%\n";
            }
        }
        for (const DriveCapacity& drive : DriveMonitor::readCapacities()) {
            if (drive.mountPoint == target) {
                // The Drive Monitoring page's "N% free" and its used bar.
                out += "drive free share: " + std::to_string(static_cast<int>(std::trunc(100 * drive.freeRatio()))) +
                       "%\n";
            }
        }
        return out;
    });
    if (!seen) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    if (seen->rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << *seen;
    }
    std::istringstream lines(*seen);
    std::string dfWord, size, used, avail, pcent;
    lines >> dfWord >> size >> used >> avail >> pcent;
    ASSERT_EQ(dfWord, "df:") << *seen;
    const int dfPercent = std::stoi(pcent);
    EXPECT_LT(dfPercent, 50) << "the fixture must show the reserve: " << *seen;
    EXPECT_NE(seen->find("volume: " + size + " " + used + " " + avail + " " + pcent + "\n"), std::string::npos)
        << *seen;
    EXPECT_NE(seen->find("drive free share: " + std::to_string(100 - dfPercent) + "%\n"), std::string::npos)
        << *seen;
}
