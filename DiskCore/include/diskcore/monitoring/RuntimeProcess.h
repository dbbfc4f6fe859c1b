// SPDX-License-Identifier: MIT
// The records of one picture of the running machine: processes with their
// identity, owner, executable, memory and CPU, and the machine's figures.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/monitoring/StorageIOSampling.h"

namespace diskcore {

// A process as one lifetime: a pid together with its start time. Every
// per-process memory is keyed by it, so a reused pid is another process.
struct RuntimeProcessIdentity {
    int32_t pid = 0;
    uint64_t started = 0;  // microseconds since 1970: btime + starttime ticks
    friend bool operator==(const RuntimeProcessIdentity&, const RuntimeProcessIdentity&) = default;
};

struct RuntimeProcessIdentityHash {
    std::size_t operator()(const RuntimeProcessIdentity& id) const noexcept {
        return std::hash<uint64_t>()(id.started * 0x9e3779b97f4a7c15ull ^ static_cast<uint32_t>(id.pid));
    }
};

// A process's own storage traffic since it started, as /proc/PID/io counts
// it: `read_bytes`, what it caused to be fetched from storage (page-cache
// hits are not in it), and `write_bytes`, what it caused to be sent toward
// storage (counted when the pages are dirtied).
struct RuntimeProcessDiskIO {
    uint64_t readBytes = 0;
    uint64_t writtenBytes = 0;
    // Bytes a second since the previous sample of the same identity, under
    // the CPU figure's rule (RuntimeRates::bytes); absent on its first sample.
    std::optional<double> readRate;
    std::optional<double> writeRate;

    friend bool operator==(const RuntimeProcessDiskIO&, const RuntimeProcessDiskIO&) = default;
};

struct RuntimeProcess {
    RuntimeProcessIdentity id;
    int32_t parentPID = 0;
    uint32_t uid = 0;  // effective user id
    // "PID <pid>" when the system gives an empty name.
    std::string name;
    // /proc/PID/exe without " (deleted)"; absent when unreadable (kernel
    // threads, zombies, other users' processes for an ordinary user).
    std::optional<std::string> executablePath;
    std::optional<uint64_t> residentBytes;
    // Percent of one logical core since the previous sample (can exceed 100);
    // absent on a process's first sample and when the rate rule refuses.
    std::optional<double> cpuPercent;
    // Absent when the counters cannot be read: always when
    // `diskIONeedsAdministrator`, and on a kernel that keeps none.
    std::optional<RuntimeProcessDiskIO> diskIO;
    // The system refused to show the counters: another user's process, or
    // one of the owner's that made itself undumpable. Root reads them all.
    bool diskIONeedsAdministrator = false;

    // Whether End Process and Force Quit are offered: pid 2 or above, not
    // this program, owned by this program's real user, with an executable
    // outside the system's folders and not one of the session's own
    // programs (display server, shell, bus, sound server).
    bool mayTerminate() const;
    // The same answer for a program whose pid is `self` and whose real user
    // is `owner`, for callers that judge a whole list at once.
    bool mayTerminate(pid_t self, uid_t owner) const;

    friend bool operator==(const RuntimeProcess&, const RuntimeProcess&) = default;
};

struct RuntimeMemory {
    uint64_t physicalBytes = 0;    // MemTotal
    uint64_t activeBytes = 0;      // Active
    uint64_t inactiveBytes = 0;    // Inactive
    uint64_t wiredBytes = 0;       // Unevictable + SUnreclaim + KernelStack + PageTables
    uint64_t compressedBytes = 0;  // Zswap + the zram devices' used memory
    uint64_t freeBytes = 0;        // MemFree
    // MemAvailable (MemFree on kernels without it), at most MemTotal: what
    // can be given to programs without swapping, the page cache included.
    uint64_t availableBytes = 0;
    std::optional<uint64_t> swapUsedBytes;  // SwapTotal − SwapFree

    // Memory in use as Linux tools count it (free, the desktop's system
    // monitor): total − available. The page cache in Active is not in use.
    uint64_t usedBytes() const { return physicalBytes > availableBytes ? physicalBytes - availableBytes : 0; }
    friend bool operator==(const RuntimeMemory&, const RuntimeMemory&) = default;
};

inline constexpr std::string_view kGPUUnavailableReason =
    "Per-process GPU and VRAM counters are unavailable in this view.";
inline constexpr std::string_view kProcessIOUnavailableReason =
    "Per-process disk I/O of other users' processes needs administrator rights. The rates shown here are "
    "aggregate physical-driver I/O.";

struct RuntimeSnapshot {
    Date timestamp;       // taken after the processes and the I/O counters
    double uptime = 0;    // seconds since boot when the sample began
    std::optional<double> cpuPercent;  // whole machine, 0 to 100
    int logicalCoreCount = 0;
    std::optional<RuntimeMemory> memory;
    std::vector<RuntimeProcess> processes;  // ascending pid
    int inaccessibleProcessCount = 0;
    StorageDashboardMetrics::IORates diskIO;
    std::string gpuUnavailableReason{kGPUUnavailableReason};
    std::string processIOUnavailableReason{kProcessIOUnavailableReason};
};

// How CPU percentages are shown.
enum class RuntimeCPUScale { oneCore, wholeSystem };

namespace RuntimeCPUScales {
inline constexpr RuntimeCPUScale allCases[] = {RuntimeCPUScale::oneCore, RuntimeCPUScale::wholeSystem};
std::string_view rawValue(RuntimeCPUScale scale);  // "One core", "Whole system"
std::optional<RuntimeCPUScale> fromRawValue(std::string_view text);
std::string_view explanation(RuntimeCPUScale scale);
// `value` (percent of one core) on `scale`: nothing when absent, not finite
// or negative; divided by the core count for the whole system (nothing for
// a count of 0 or less).
std::optional<double> processPercent(RuntimeCPUScale scale, std::optional<double> value, int logicalCoreCount);
}  // namespace RuntimeCPUScales

// The two rate rules; pure functions.
namespace RuntimeRates {
// Percent of one core between two CPU times in nanoseconds `elapsed`
// seconds apart: nothing unless the same identity, both present, not
// decreasing, and 0.1 ≤ elapsed ≤ 30.
std::optional<double> cpu(std::optional<uint64_t> previous, std::optional<uint64_t> current, double elapsed,
                          bool sameIdentity);
// Whole-machine percent from busy and total tick counts; nothing when a
// previous value is missing or the counters went back or inconsistently.
// Bytes a second between two readings of one counter `elapsed` seconds
// apart: nothing unless the same identity, both present, not decreasing,
// and 0.1 ≤ elapsed ≤ 30 (the CPU rule's window).
std::optional<double> bytes(std::optional<uint64_t> previous, std::optional<uint64_t> current, double elapsed,
                            bool sameIdentity);
std::optional<double> hostCPU(std::optional<uint64_t> previousBusy, std::optional<uint64_t> previousTotal,
                              uint64_t busy, uint64_t total);
}  // namespace RuntimeRates

// A refused or failed signal: an EngineError of domain "RuntimeActionError",
// the case number (from 1, in declared order) as code and the owner's
// sentence.
class RuntimeActionError : public EngineError {
public:
    enum class Kind { signalFailed = 1, unavailable, changedIdentity, protectedProcess };

    explicit RuntimeActionError(Kind kind, int errorNumber = 0);

    Kind kind() const noexcept { return m_kind; }
    // The errno of `signalFailed`; 0 for the other cases.
    int errorNumber() const noexcept { return m_errorNumber; }

    static constexpr std::string_view kDomain = "RuntimeActionError";

private:
    Kind m_kind;
    int m_errorNumber;
};

}  // namespace diskcore
