// SPDX-License-Identifier: MIT
// runtime_bench [--children N] [--rounds R] [--frames F]
//
// Starts N `sleep` children (default 2,000), then, R times (default 15),
// alternately times one RuntimeSampler::sample() and one run of
// `ps -e -o pid,rss,pcpu` (its output to /dev/null), and reports the medians
// of wall time and CPU time of each, with the CPU time of the bare reads a
// sample needs (folder, stat twice, status head, exe; nothing parsed). Then appends F real samples (default
// 120) to a RuntimeProcessHistory of that limit, timing each append, and
// reports the heap the history holds afterwards (mallinfo2). Prints one JSON
// line. Exit 0, 1 when the children cannot be started, 2 for bad arguments.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "diskcore/monitoring/RuntimeSampler.h"

// Compares RuntimeSampler with a `ps` run and with a floor of unparsed /proc reads while idle
// children fill the process table. main starts the children through spawn, which puts them into
// one process group whose id childGroup shares with the signal handler. One sampler serves both
// the timed rounds and the frames, and all frames are held in memory before the heap is measured,
// so the history's growth shows apart from them. Once a child runs, every way out has to end the
// children, through stopChildren or through the handler.
extern char** environ;

namespace {

// Folds seconds and nanoseconds into one double: 12 s and 500,000,000 ns give 12.5. The monotonic
// clock has no meaningful zero, so callers use only the difference of two readings.
double clockSeconds(clockid_t clock) {
    timespec now {};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Takes its argument by value because sorting reorders it. An odd count gives the middle value (4,
// 1, 3 gives 3), an even count the mean of the middle two (4, 1, 3, 2 gives 2.5), and an empty
// list 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The process group of the sleeping children, so that a stopped benchmark
// takes them along.
volatile sig_atomic_t childGroup = 0;

// Runs as a signal handler, so it sticks to kill and _exit, which are async-signal-safe. The
// negative id addresses the whole group. The test for 0 matters because kill with 0 would signal
// the benchmark's own group.
void stopGroupAndExit(int) {
    if (childGroup > 0) {
        ::kill(-childGroup, SIGKILL);
    }
    ::_exit(1);
}

// Returns the child's pid, or -1 on failure. With group -1 the child stays in the caller's process
// group, with 0 it leads a new group whose id is its own pid, and with a larger value it joins
// that group. `quiet` redirects standard output only, so errors stay visible.
pid_t spawn(std::vector<std::string> arguments, bool quiet, pid_t group = -1) {
    std::vector<char*> argv;
    // argv borrows the buffers of `arguments`, which therefore must stay unchanged until
    // posix_spawnp has returned.
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (group >= 0) {
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup(&attributes, group);
    }
    pid_t pid = -1;
    // posix_spawnp reports failure through its return value and then leaves pid unspecified, hence
    // the reset to -1.
    if (::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
        pid = -1;
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Wall and CPU seconds of one `ps` run.
std::pair<double, double> timePs() {
    const double start = clockSeconds(CLOCK_MONOTONIC);
    const pid_t pid = spawn({"ps", "-e", "-o", "pid,rss,pcpu"}, true);
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double wall = clockSeconds(CLOCK_MONOTONIC) - start;
    // Adds user and system time field by field without a carry: 0.9 s and 0.3 s are 0 s plus
    // 1,200,000 µs, which gives 1.2.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {wall, cpu};
}

// The reads a sample cannot do without, alone: per pid the folder, `stat`
// twice, the head of `status` and the `exe` link, nothing parsed.
void bareReads() {
    std::vector<std::string> pids;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            // Process folders are the entries of /proc that start with a digit from 1 to 9; the
            // others, such as "self" or "meminfo", are left out.
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') {
                pids.emplace_back("/proc/" + std::string(entry->d_name));
            }
        }
        ::closedir(proc);
    }
    char buffer[1024];
    for (const auto& folder : pids) {
        // The later opens are relative to this handle, so the /proc path is resolved once per
        // process. A process that ended since the listing fails here and is skipped.
        const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            continue;
        }
        const int stat = ::openat(dir, "stat", O_RDONLY | O_CLOEXEC);
        if (stat >= 0) {
            (void)!::pread(stat, buffer, sizeof buffer, 0);
        }
        const int status = ::openat(dir, "status", O_RDONLY | O_CLOEXEC);
        if (status >= 0) {
            (void)!::pread(status, buffer, sizeof buffer, 0);
            ::close(status);
        }
        (void)!::readlinkat(dir, "exe", buffer, sizeof buffer);
        // The second read of `stat` reuses the open descriptor. pread at offset 0 needs no rewind,
        // and the read comes after `status` and `exe`, at the end of the sequence.
        if (stat >= 0) {
            (void)!::pread(stat, buffer, sizeof buffer, 0);
            ::close(stat);
        }
        ::close(dir);
    }
}

int usage(const char* message) {
    std::fprintf(stderr, "runtime_bench: %s\nusage: runtime_bench [--children N] [--rounds R] [--frames F]\n",
                 message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: runtime_bench [--children N] [--rounds R] [--frames F]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--children= --rounds= --frames=")) {
        return *exit;
    }
    int children = 2000;
    int rounds = 15;
    int frames = 120;
    diskcore::cli::Values values(argv[0]);
    // Options come strictly in pairs of name and value, hence the step of 2. The value is checked
    // before the name is compared, so a bad value is refused even after an unknown option.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return usage("an option needs a value");
        }
        const int value = static_cast<int>(values.whole(argv[i], argv[i + 1], 1, 100000));
        if (values.refused()) {
            return values.kRefusedStatus;
        }
        if (std::strcmp(argv[i], "--children") == 0) {
            children = value;
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = value;
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            // Larger values are lowered without a message: 1000 becomes 600, which is then the
            // number of snapshots, the limit of the history and the "frames" printed.
            frames = std::min(value, 600);
        } else {
            return usage("unknown option");
        }
    }

    ::signal(SIGTERM, stopGroupAndExit);
    ::signal(SIGINT, stopGroupAndExit);
    std::vector<pid_t> sleepers;
    for (int i = 0; i < children; ++i) {
        // childGroup is still 0 for the first child, which makes that child the leader of a new
        // group; later children join it by its pid.
        const pid_t pid = spawn({"sleep", "100000"}, false, childGroup);
        if (pid < 0) {
            std::fprintf(stderr, "runtime_bench: could not start child %d\n", i);
            break;
        }
        if (childGroup == 0) {
            childGroup = pid;
        }
        sleepers.push_back(pid);
    }
    // Signals all children before waiting for the first, so they end side by side. The second pass
    // reaps them, which keeps them from staying behind as zombies.
    auto stopChildren = [&] {
        for (pid_t pid : sleepers) {
            ::kill(pid, SIGKILL);
        }
        for (pid_t pid : sleepers) {
            ::waitpid(pid, nullptr, 0);
        }
    };
    if (static_cast<int>(sleepers.size()) < children) {
        stopChildren();
        return 1;
    }
    ::usleep(500000);  // let every child reach its exec

    diskcore::RuntimeSampler sampler;
    // This first sample is not timed, so whatever the sampler does only once stays out of the
    // medians.
    std::size_t processCount = sampler.sample().processes.size();
    std::vector<double> sampleWall, sampleCPU, psWall, psCPU, floorCPU;
    for (int round = 0; round < rounds; ++round) {
        // The wall clock is read first and last, around the CPU clock. The CPU clock counts the
        // calling thread alone, while the CPU time of `ps` comes from the child's resource usage.
        const double wall = clockSeconds(CLOCK_MONOTONIC);
        const double cpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        processCount = sampler.sample().processes.size();
        sampleCPU.push_back(clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu);
        sampleWall.push_back(clockSeconds(CLOCK_MONOTONIC) - wall);
        const double bare = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        bareReads();
        floorCPU.push_back(clockSeconds(CLOCK_THREAD_CPUTIME_ID) - bare);
        const auto [psWallSeconds, psCPUSeconds] = timePs();
        psWall.push_back(psWallSeconds);
        psCPU.push_back(psCPUSeconds);
    }

    // All snapshots are taken before the first append, so sampling adds neither to the append
    // times nor to the heap difference.
    std::vector<diskcore::RuntimeSnapshot> snapshots;
    snapshots.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        snapshots.push_back(sampler.sample());
    }
    ::malloc_trim(0);
    // uordblks counts the bytes in use, snapshots included. Since they live on until the second
    // reading, they cancel out in the difference.
    const std::size_t heapBefore = ::mallinfo2().uordblks;
    std::vector<double> appendWall;
    {
        diskcore::RuntimeProcessHistory history(frames);
        for (const auto& snapshot : snapshots) {
            const double start = clockSeconds(CLOCK_MONOTONIC);
            history.append(snapshot.timestamp, snapshot.logicalCoreCount, snapshot.processes);
            appendWall.push_back(clockSeconds(CLOCK_MONOTONIC) - start);
        }
        // Has to be read inside this block, while the history still holds its memory.
        const std::size_t heapAfter = ::mallinfo2().uordblks;
        // The unit is 1,048,576 bytes, so a growth of 3,145,728 bytes prints as 3.00.
        const double historyMB = static_cast<double>(heapAfter - heapBefore) / (1 << 20);
        std::printf(
            "{\"children\":%d,\"processes\":%zu,\"rounds\":%d,"
            "\"sampleWallMs\":%.2f,\"sampleCPUMs\":%.2f,\"bareReadsCPUMs\":%.2f,\"psWallMs\":%.2f,\"psCPUMs\":%.2f,"
            "\"sampleToPs\":%.3f,\"frames\":%d,\"appendMedianMs\":%.3f,\"appendMaxMs\":%.3f,"
            "\"historyMB\":%.2f}\n",
            children, processCount, rounds, median(sampleWall) * 1e3, median(sampleCPU) * 1e3, median(floorCPU) * 1e3,
            median(psWall) * 1e3, median(psCPU) * 1e3, median(sampleWall) / median(psWall), frames,
            median(appendWall) * 1e3, *std::max_element(appendWall.begin(), appendWall.end()) * 1e3,
            historyMB);
    }
    stopChildren();
    return 0;
}
