// SPDX-License-Identifier: MIT
// The process reads against a checked-in /proc tree: names holding ")" and
// blanks, a kernel thread, a zombie, cut names, removed executables.
#include <gtest/gtest.h>

#include <unistd.h>

#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Checks how process, CPU and memory figures are read from /proc and /sys text. Some tests build a
// probe on the fixture trees and compare whole readings; others hand single strings to the static
// parsers, where malformed input is easier to spell out. The last test writes small trees of its
// own to show which readings survive when lines are absent. Expected values that depend on the
// host's tick rate or page size are computed at run time, so the same fixtures serve on different
// machines.
const std::string kFixtures = ZIZARER_RUNTIME_FIXTURES;

// Gives a start time in microseconds since the epoch: the fixture's boot time plus the ticks since
// boot. At 100 ticks a second, 1500 ticks give 1700000015000000. Whole seconds and the remainder
// are converted separately, so a fraction of a second is kept: 5 ticks add 50000.
uint64_t startedAt(uint64_t ticks) {
    const uint64_t hertz = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
    return (1700000000ull + ticks / hertz) * 1000000 + (ticks % hertz) * 1000000 / hertz;
}

}  // namespace

TEST(LinuxRuntimeProbe, ListsNumericFoldersAbovePidZero) {
    auto pids = LinuxRuntimeProbe({kFixtures + "/proc", kFixtures + "/sys"}).processIDs();
    // Directory entries come in no fixed order, so the list is sorted before it is compared.
    std::sort(pids.begin(), pids.end());
    // 800 is listed although its stat line is malformed: listing goes by folder name, and only
    // `readProcess` rejects it.
    EXPECT_EQ(pids, (std::vector<int32_t>{1, 2, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
}

TEST(LinuxRuntimeProbe, ReadsFixtureProcesses) {
    const LinuxRuntimeProbe probe({kFixtures + "/proc", kFixtures + "/sys"});
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // Nanoseconds in one clock tick. At 100 ticks a second that is 10000000, so the 400 ticks of
    // process 1 stand for 4 seconds of CPU time.
    const uint64_t tick = 1000000000ull / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
    struct Case {
        int32_t pid;
        int32_t parent;
        uint32_t uid;
        std::string name;
        std::optional<std::string> path;
        uint64_t residentPages;
        uint64_t cpuTicks;
        uint64_t startTicks;
        bool exited;
    };
    // A missing executable or a zombie state does not make a process unreadable: it still gives a
    // reading, with no path or with `exited` set.
    const std::vector<Case> cases = {
        {1, 0, 0, "systemd", "/usr/lib/systemd/systemd", 3000, 400, 5, false},
        {2, 0, 0, "kthreadd", std::nullopt, 0, 10, 5, false},  // kernel thread: no executable
        // ")" and blanks in the name; the effective uid, not the real one
        {100, 1, 0, "a) b (c", "/home/ann/bin/odd) name", 2500, 300, 1500, false},
        {200, 100, 1000, "defunct-child", std::nullopt, 0, 4, 1600, true},  // zombie
        // a cut name gives way to the executable's; a removed executable
        // loses its mark
        {300, 1, 1000, "chromium-browser", "/usr/lib/chromium/chromium-browser", 51200, 1500, 2000, false},
        // … or to argv[0]'s base name
        {400, 1, 1000, "node-long-service-name", "/usr/bin/node", 1000, 20, 2100, false},
        // neither begins with it: the cut name stays
        {500, 300, 1000, "Web Content Pro", "/usr/lib/firefox/firefox", 1000, 20, 2200, false},
        {600, 1, 1000, "PID 600", "/usr/bin/true", 10, 2, 2300, false},
        {700, 1, 1000, "bad\xEF\xBF\xBDname", "/tmp/\xEF\xBF\xBD-tool", 10, 2, 2400, false},
        // argv[0] of a command line longer than any read of it
        {900, 1, 1000, "longargs-process-name", std::nullopt, 10, 10, 2500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        const auto raw = probe.readProcess(c.pid);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->identity.pid, c.pid);
        EXPECT_EQ(raw->identity.started, startedAt(c.startTicks));
        EXPECT_EQ(raw->parentPID, c.parent);
        EXPECT_EQ(raw->uid, c.uid);
        EXPECT_EQ(raw->name, c.name);
        EXPECT_EQ(raw->path, c.path);
        EXPECT_EQ(raw->memory, c.residentPages * page);
        EXPECT_EQ(raw->cpu, c.cpuTicks * tick);
        EXPECT_EQ(raw->exited, c.exited);
        EXPECT_GT(raw->sampledUptime, 0);
    }
    EXPECT_FALSE(probe.readProcess(800));  // malformed stat
    EXPECT_FALSE(probe.readProcess(901));  // gone
}

// A process's storage counters come from its `io`; a file without both
// figures, or none at all, is no reading, and neither is a refusal.
TEST(LinuxRuntimeProbe, ReadsStorageCountersOfFixtureProcesses) {
    const LinuxRuntimeProbe probe({kFixtures + "/proc", kFixtures + "/sys"});
    const auto three = probe.readProcess(300);
    ASSERT_TRUE(three);
    ASSERT_TRUE(three->diskIO);
    EXPECT_EQ(three->diskIO->readBytes, 2097152u);
    EXPECT_EQ(three->diskIO->writtenBytes, 65536u);
    // A rate needs two samples, and a single read by the probe has only one.
    EXPECT_FALSE(three->diskIO->readRate);
    EXPECT_FALSE(three->diskIORefused);
    // Absent counters do not fail the whole reading, and they are kept apart from a refusal, which
    // sets `diskIORefused`.
    for (const int32_t pid : {400, 500}) {  // no write_bytes line; no io file
        SCOPED_TRACE(pid);
        const auto raw = probe.readProcess(pid);
        ASSERT_TRUE(raw);
        EXPECT_FALSE(raw->diskIO);
        EXPECT_FALSE(raw->diskIORefused);
    }

    struct Case {
        const char* what;
        std::string text;
        std::optional<std::pair<uint64_t, uint64_t>> figures;
    };
    // Keys have to match from the start of the line, or `cancelled_write_bytes` would pass for
    // `write_bytes`. A final line without its newline is rejected because its number may be cut
    // short: the 6 could be the start of 65. The largest 64-bit value is accepted, and one more is
    // refused instead of wrapping to 0.
    const std::vector<Case> cases = {
        {"the kernel's file", "rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: 5\nwrite_bytes: 6\n"
                              "cancelled_write_bytes: 7\n",
         std::pair<uint64_t, uint64_t>{5, 6}},
        {"cancelled writes first", "cancelled_write_bytes: 7\nwrite_bytes: 6\nread_bytes: 5\n",
         std::pair<uint64_t, uint64_t>{5, 6}},
        {"the largest counters", "read_bytes: 18446744073709551615\nwrite_bytes: 0\n",
         std::pair<uint64_t, uint64_t>{UINT64_MAX, 0}},
        {"no read_bytes", "rchar: 1\nwrite_bytes: 6\n", std::nullopt},
        {"cut in its last line", "read_bytes: 5\nwrite_bytes: 6", std::nullopt},
        {"not a number", "read_bytes: five\nwrite_bytes: 6\n", std::nullopt},
        {"two numbers", "read_bytes: 5 5\nwrite_bytes: 6\n", std::nullopt},
        {"past 64 bits", "read_bytes: 18446744073709551616\nwrite_bytes: 6\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto io = LinuxRuntimeProbe::parseIO(c.text);
        // Stops the test on a mismatch, so `figures` is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(io.has_value(), c.figures.has_value());
        if (io) {
            EXPECT_EQ(std::pair(io->readBytes, io->writtenBytes), *c.figures);
        }
    }
}

TEST(LinuxRuntimeProbe, StatLines) {
    struct Case {
        std::string line;
        std::optional<std::string> comm;
        int32_t parent = 0;
        uint64_t cpu = 0;
        uint64_t start = 0;
        uint64_t rss = 0;
    };
    // What follows the parent pid in a stat line. User time 7 and system time 5 add up to the 12
    // ticks expected; 99 is the start time, 1000 the virtual size and 42 the resident pages. The
    // last number, the resident limit, is the largest unsigned 64-bit value, so a signed parse of
    // it would overflow.
    const std::string tail = " 1 1 0 -1 4194560 120 0 0 0 7 5 0 0 20 0 1 0 99 1000 42 18446744073709551615\n";
    // The name runs from the first "(" to the last ")", so brackets, blanks and even a newline
    // inside it do no harm, and an empty name is still valid. Lines that end before the needed
    // fields, lack the brackets or have a parent that is not a number give nothing. In the last
    // row user plus system time exceeds 64 bits, and the line is refused, not wrapped to 0.
    const std::vector<Case> cases = {
        {"5 (plain) S 3" + tail, "plain", 3, 12, 99, 42},
        {"5 ((x)) (y)) R 3" + tail, "(x)) (y)", 3, 12, 99, 42},
        {"5 () Z 3" + tail, "", 3, 12, 99, 42},
        {"5 (new\nline) S 3" + tail, "new\nline", 3, 12, 99, 42},
        {"5 (short) S 3 1 1\n", std::nullopt},
        {"5 no parens S 3" + tail, std::nullopt},
        {"5 (x) S -" + tail, std::nullopt},
        {"5 (x) S 3 1 1 0 -1 4194560 120 0 0 0 18446744073709551615 1 0 0 20 0 1 0 99 1000 42\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto stat = LinuxRuntimeProbe::parseStat(c.line);
        ASSERT_EQ(stat.has_value(), c.comm.has_value());
        if (stat) {
            EXPECT_EQ(stat->comm, *c.comm);
            EXPECT_EQ(stat->parentPID, c.parent);
            EXPECT_EQ(stat->cpuTicks, c.cpu);
            EXPECT_EQ(stat->startTicks, c.start);
            EXPECT_EQ(stat->residentPages, c.rss);
        }
    }
}

TEST(LinuxRuntimeProbe, NamesAndExecutableLinks) {
    struct Case {
        std::string comm;
        std::optional<std::string> exe;
        std::string argv0;
        std::string name;
    };
    // The kernel cuts names to 15 bytes, so only a name of that length may be incomplete. It is
    // replaced when the base name of the executable, or else of argv[0], begins with it:
    // "gnome-shell-cal" becomes "gnome-shell-calendar-server", but stays as it is beside python3.
    const std::vector<Case> cases = {
        {"bash", "/usr/bin/bash", "-bash", "bash"},
        {"gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server", "", "gnome-shell-calendar-server"},
        {"gnome-shell-cal", std::nullopt, "/usr/libexec/gnome-shell-calendar-server", "gnome-shell-calendar-server"},
        {"gnome-shell-cal", "/usr/bin/python3", "python3", "gnome-shell-cal"},
        {"short", "/usr/bin/shorter-name", "", "short"},  // under 15 bytes: never replaced
        {"exactly15bytes!", "/opt/x/exactly15bytes!", "", "exactly15bytes!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comm);
        EXPECT_EQ(LinuxRuntimeProbe::displayName(c.comm, c.exe, c.argv0), c.name);
    }
    EXPECT_EQ(LinuxRuntimeProbe::withoutDeletedMark("/tmp/a (deleted)"), "/tmp/a");
    // The mark counts only at the very end; elsewhere it is part of the file's own name.
    EXPECT_EQ(LinuxRuntimeProbe::withoutDeletedMark("/tmp/a (deleted) b"), "/tmp/a (deleted) b");
    // The columns are the real, effective, saved and file system ids, so the second one, 33, is
    // wanted. A line with the real id alone gives nothing, not a fallback to 1000.
    EXPECT_EQ(LinuxRuntimeProbe::parseEffectiveUID("Name:\tx\nUid:\t1000\t33\t33\t33\n"), 33u);
    EXPECT_EQ(LinuxRuntimeProbe::parseEffectiveUID("Name:\tx\nUid:\t1000\n"), std::nullopt);
    EXPECT_EQ(LinuxRuntimeProbe::parseEffectiveUID("Name:\tx\nUid:\t1000\t65534"), std::nullopt);  // cut
    EXPECT_EQ(LinuxRuntimeProbe::parseEffectiveUID("Name:\tx\nGid:\t1 2 3 4\n"), std::nullopt);
}

// Idle and iowait count towards the total but not as busy: the busy ticks are 1332 and the total
// is 6432. The memory figures in kB are multiplied by 1024.
TEST(LinuxRuntimeProbe, HostTicksAndMemory) {
    const auto probe = std::make_unique<LinuxRuntimeProbe>(LinuxRuntimeProbe::Roots{kFixtures + "/proc", kFixtures + "/sys"});
    // user 1000 nice 20 system 300 idle 5000 iowait 100 irq 7 softirq 3 steal 2
    EXPECT_EQ(probe->readHostTicks(), (HostTicks{1000 + 20 + 300 + 7 + 3 + 2, 1332 + 5000 + 100}));
    const auto memory = probe->readMemory();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->physicalBytes, 16384000ull * 1024);
    EXPECT_EQ(memory->activeBytes, 6000000ull * 1024);
    EXPECT_EQ(memory->inactiveBytes, 3000000ull * 1024);
    EXPECT_EQ(memory->freeBytes, 2048000ull * 1024);
    EXPECT_EQ(memory->wiredBytes, (1000ull + 200000 + 30000 + 69000) * 1024);
    // Zswap plus the zram device's used memory (third column of mm_stat)
    EXPECT_EQ(memory->compressedBytes, 20000ull * 1024 + 3072000);
    EXPECT_EQ(memory->swapUsedBytes, 1024000ull * 1024);
    EXPECT_EQ(memory->availableBytes, 8192000ull * 1024);
    // Used memory is physical less available, not less free: 16384000 - 8192000 leaves 8192000 kB,
    // where subtracting the free 2048000 would give 14336000.
    EXPECT_EQ(memory->usedBytes(), (16384000ull - 8192000) * 1024);
    EXPECT_EQ(probe->bootTime()->unixSeconds(), 1700000000.0);
}

TEST(LinuxRuntimeProbe, PartialMachineFiles) {
    struct Case {
        const char* what;
        const char* stat;
        const char* meminfo;
        std::optional<HostTicks> ticks;
        bool memory;
        std::optional<uint64_t> swapUsed;
    };
    // Ticks, memory and swap fail separately. Four columns suffice for ticks: 10 + 1 + 5 = 16
    // busy, and 100 idle makes 116. In the last row the guest columns 9 and 10 are left out,
    // because the kernel already counts them in user and nice time; that gives 27 busy and 36 in
    // total. Swap in use is 8 - 6 = 2 kB, or 2048 bytes, while more free than total swap gives no
    // figure instead of an underflow.
    const std::vector<Case> cases = {
        {"old kernel: four tick columns, no swap lines", "cpu  10 1 5 100\n",
         "MemTotal: 1000 kB\nMemFree: 10 kB\n", HostTicks{16, 116}, true, std::nullopt},
        {"no MemTotal, ticks not numbers", "cpu  10 x 5 100 0 0 0 0\n", "MemFree: 10 kB\nSwapTotal: 5 kB\n",
         std::nullopt, false, std::nullopt},
        {"first line not the total", "cpu0 1 2 3 4\n", "MemTotal: 1000 kB\nSwapTotal: 5 kB\nSwapFree: 6 kB\n",
         std::nullopt, true, std::nullopt},
        {"swap in use", "cpu 1 2 3 4 5 6 7 8 9 10\n", "MemTotal: 1000 kB\nSwapTotal: 8 kB\nSwapFree: 6 kB\n",
         HostTicks{1 + 2 + 3 + 6 + 7 + 8, 27 + 4 + 5}, true, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        dir.write("proc/stat", c.stat);
        dir.write("proc/meminfo", c.meminfo);
        const LinuxRuntimeProbe probe({dir.path("proc"), dir.path("sys")});
        EXPECT_EQ(probe.readHostTicks(), c.ticks);
        const auto memory = probe.readMemory();
        ASSERT_EQ(memory.has_value(), c.memory);
        if (memory) {
            EXPECT_EQ(memory->swapUsedBytes, c.swapUsed);
            // With neither a Zswap line nor a zram device in the tree, compressed memory is zero,
            // not unknown.
            EXPECT_EQ(memory->compressedBytes, 0u);
        }
        // Without a boot time no process can be identified.
        EXPECT_FALSE(probe.bootTime());
        EXPECT_TRUE(probe.processIDs().empty());
    }
}
