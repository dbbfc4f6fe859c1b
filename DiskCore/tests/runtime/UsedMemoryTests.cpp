// SPDX-License-Identifier: MIT
// Memory in use as Linux tools count it (MemTotal − MemAvailable), so the
// Processes page and the system widget agree with `free` and the desktop's
// system monitor: the page cache held in Active is not in use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "diskcore/process/ProcessRunner.h"
#include "support/TempDir.h"

using namespace diskcore;

TEST(UsedMemory, TotalLessAvailableFromMeminfo) {
    constexpr uint64_t kKiB = 1024;
    struct Case {
        const char* what;
        const char* meminfo;
        uint64_t used;
        uint64_t available;
    } cases[] = {
        {"a desktop whose Active list is mostly page cache",
         "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:   14600000 kB\n"
         "Buffers:          200000 kB\nCached:         12000000 kB\nActive:          7120000 kB\n"
         "Inactive:        6000000 kB\nUnevictable:        1000 kB\nSUnreclaim:       100000 kB\n",
         1400000 * kKiB, 14600000 * kKiB},
        {"an old kernel without MemAvailable counts MemFree",
         "MemTotal: 1000 kB\nMemFree: 250 kB\nActive: 900 kB\n", 750 * kKiB, 250 * kKiB},
        {"nothing available", "MemTotal: 1000 kB\nMemFree: 0 kB\nMemAvailable: 0 kB\n", 1000 * kKiB, 0},
        {"an estimate above the total is capped", "MemTotal: 1000 kB\nMemAvailable: 1200 kB\n", 0, 1000 * kKiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        dir.write("proc/meminfo", c.meminfo);
        const auto memory = LinuxRuntimeProbe({dir.path("proc"), dir.path("sys")}).readMemory();
        ASSERT_TRUE(memory);
        EXPECT_EQ(memory->usedBytes(), c.used);
        EXPECT_EQ(memory->availableBytes, c.available);
    }
}

namespace {

// The "used" column of `free -b`: total − available in procps-ng 4.
std::optional<uint64_t> freeUsed() {
    ProcessRequest request;
    request.executable = "/usr/bin/free";
    request.arguments = {"-b"};
    request.timeLimit = 30;
    const ProcessResult result = ChildProcessRunner::shared().run(request, CancellationToken());
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string label;
        uint64_t total = 0, used = 0;
        if (words >> label >> total >> used && label == "Mem:") {
            return used;
        }
    }
    return std::nullopt;
}

}  // namespace

// The machine's own figure, read between two runs of `free`: memory moves
// between the reads, so it lies within what the two runs saw, give or take
// a little.
TEST(UsedMemory, AgreesWithFree) {
    if (::access("/usr/bin/free", X_OK) != 0) {
        GTEST_SKIP() << "free is not installed";
    }
    const auto before = freeUsed();
    const auto memory = LinuxRuntimeProbe(LinuxRuntimeProbe::Roots{}).readMemory();
    const auto after = freeUsed();
    ASSERT_TRUE(before && after && memory);
    constexpr uint64_t kSlack = 64ull << 20;
    const uint64_t low = std::min(*before, *after);
    const uint64_t high = std::max(*before, *after);
    EXPECT_GE(memory->usedBytes() + kSlack, low) << "free said " << *before << " and " << *after;
    EXPECT_LE(memory->usedBytes(), high + kSlack) << "free said " << *before << " and " << *after;
}
