// SPDX-License-Identifier: MIT
// Block counters read from a checked-in /sys tree and from this machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/monitoring/StorageIOSampling.h"
#include "monitoring/BootTime.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::StorageDashboardMetrics;

namespace {

// Checks the block-device counters and the boot time, first against fixture trees with exact
// expected figures, then against the running machine. The fixture tests pass their own proc and
// sys roots to `collectIOSample`, so their results do not depend on the host. The live test finds
// the disk under the test program's folder, writes a known amount there and compares two samples;
// it skips itself when that disk has no hardware entry.
const std::string kFixtures = ZIZARER_RUNTIME_FIXTURES;

IORoots fixtureRoots() {
    return {kFixtures + "/proc", kFixtures + "/sys"};
}

std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel name of the whole disk that holds `path`, or "" when it is not
// on a block device.
std::string diskOf(const std::string& path) {
    // Major number 0 marks a file system without a block device of its own, such as tmpfs, so
    // there is no disk to look up.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || major(st.st_dev) == 0) {
        return "";
    }
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    char resolved[PATH_MAX];
    if (!::realpath(link.c_str(), resolved)) {
        return "";
    }
    std::string device = resolved;
    // A partition's sysfs folder holds a `partition` file and lies inside its disk's folder.
    // Dropping the last component turns `.../nvme0n1/nvme0n1p1` into `.../nvme0n1`, whose last
    // part is the name returned.
    if (::access((device + "/partition").c_str(), F_OK) == 0) {
        device = device.substr(0, device.rfind('/'));
    }
    return device.substr(device.rfind('/') + 1);
}

std::string buildFolder() {
    char self[PATH_MAX];
    // `readlink` adds no terminating zero, so the string is built from the returned length; a
    // failure (-1) gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    return path.substr(0, path.rfind('/'));
}

}  // namespace

TEST(LinuxIOCounters, FixtureDisksAndVolumes) {
    const IOSample sample = collectIOSample(fixtureRoots());
    ASSERT_TRUE(sample.bootTime);
    EXPECT_EQ(sample.bootTime->unixSeconds(), 1700000000.0);
    // Only disks with hardware below them (virtio has no model and counts);
    // dm, loop and zram do not. Sectors × 512.
    const std::vector<DriverCounter> drivers = {
        {2u << 16, 2000 * 512, 4000 * 512},  // nvme0n1
        {3u << 16, std::nullopt, std::nullopt},  // sda: unreadable counter line
        {1u << 16, 1000 * 512, 2000 * 512},  // vda
    };
    // The vectors are compared in order, and that order follows the device names, not the ids: the
    // sequence numbers run 2, 3, 1.
    EXPECT_EQ(sample.drivers, drivers);
    // Every block device of non-zero size; partitions carry their disk's
    // sequence number and their own number.
    std::vector<std::pair<std::string, uint64_t>> volumes;
    for (const auto& volume : sample.volumes) {
        volumes.emplace_back(volume.bsdName, volume.registryID);
    }
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"dm-0", 4u << 16}, {"loop1", 6u << 16}, {"nvme0n1", 2u << 16}, {"nvme0n1p1", (2u << 16) + 1},
        {"sda", 3u << 16},  {"vda", 1u << 16},   {"vda1", (1u << 16) + 1}, {"vda2", (1u << 16) + 2},
        {"zram0", 7u << 16}};
    EXPECT_EQ(volumes, expected);
    // Index 7 is `vda2` in the list above, so adding a fixture device that sorts before it shifts
    // this index. Its 201 sectors read make 102912 bytes.
    EXPECT_EQ(sample.volumes[7].readBytes, (200u + 1) * 512);
    EXPECT_EQ(sample.volumes[7].writtenBytes, (400u + 1) * 512);
    EXPECT_GT(sample.uptime, 0);
}

TEST(LinuxIOCounters, MissingTreesGiveEmptyListsAndNoBootTime) {
    test::TempDir empty;
    const IOSample sample = collectIOSample({empty.path("proc"), empty.path("sys")});
    EXPECT_FALSE(sample.bootTime);
    EXPECT_TRUE(sample.drivers.empty());
    EXPECT_TRUE(sample.volumes.empty());
}

TEST(LinuxIOCounters, BootTimeLine) {
    struct Case {
        const char* stat;
        std::optional<double> seconds;
    };
    // The key has to be a whole word at the start of a line, and the value has to be above zero. A
    // last line without a newline still counts.
    const std::vector<Case> cases = {
        {"cpu 1 2 3 4\nbtime 1700000000\n", 1700000000.0},
        {"btime 1700000001", 1700000001.0},
        {"cpu 1 2 3 4\nbtime\n", std::nullopt},
        {"cpu 1 2 3 4\nbtime -5\n", std::nullopt},
        {"cpu 1 2 3 4\nbtime 0\n", std::nullopt},
        {"cpu 1 2 3 4\nxbtime 5\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stat);
        test::TempDir dir;
        dir.write("stat", c.stat);
        const auto boot = readBootTime(dir.root());
        EXPECT_EQ(boot ? std::optional(boot->unixSeconds()) : std::nullopt, c.seconds);
    }
}

// Writing 16 MiB and syncing them raises the written counter of the disk
// that holds the build folder.
TEST(LinuxIOCounters, WritingRaisesThisDisksCounter) {
    const std::string folder = buildFolder();
    const std::string disk = diskOf(folder);
    // The same condition decides which disks appear among the drivers, so without a `device` entry
    // `written` would find nothing.
    if (disk.empty() || ::access(("/sys/block/" + disk + "/device").c_str(), F_OK) != 0) {
        GTEST_SKIP() << "the build folder is not on a disk with hardware counters (" << disk << ")";
    }
    // Builds the id as the sampler does for a whole disk: sequence number 3 gives 3 << 16 =
    // 196608, with the low 16 bits left for partition numbers.
    const uint64_t id = std::stoull(readLine("/sys/block/" + disk + "/diskseq")) << 16;
    // Takes a fresh sample on each call. No value means that the disk is not listed or that its
    // counter could not be read.
    auto written = [&]() -> std::optional<uint64_t> {
        for (const auto& driver : collectIOSample().drivers) {
            if (driver.registryID == id) {
                return driver.writtenBytes;
            }
        }
        return std::nullopt;
    };
    const auto before = written();
    ASSERT_TRUE(before);

    // The file has to lie in the build folder, because the default temporary folder may be on
    // another disk or in memory.
    test::TempDir dir(folder);
    const std::string file = dir.path("counter-probe");
    {
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        std::vector<char> chunk(1 << 20, 'z');
        for (int i = 0; i < 16; ++i) {
            chunk[0] = static_cast<char>(i);
            ASSERT_EQ(::write(fd.get(), chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        }
        // Without the sync the data could still sit in the page cache, and the disk's counter need
        // not have moved by the second sample.
        ASSERT_EQ(::fsync(fd.get()), 0);
    }
    const auto after = written();
    ASSERT_TRUE(after);
    // Only a lower bound holds, since other programs may write to the same disk in between. 16 <<
    // 20 is 16777216 bytes.
    EXPECT_GE(*after - *before, uint64_t{16} << 20);
}
