// SPDX-License-Identifier: MIT
// The sampler's reads on Linux: /proc/PID/* relative to one descriptor of
// the proc root, /proc/stat, /proc/meminfo, the zram devices and the block
// counters of /sys.
// The roots can point at a fixture tree.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/monitoring/RuntimeProbe.h"

namespace diskcore {

class LinuxRuntimeProbe final : public RuntimeProbe {
public:
    struct Roots {
        std::string proc = "/proc";
        std::string sys = "/sys";
    };

    LinuxRuntimeProbe() : LinuxRuntimeProbe(Roots{}) {}
    explicit LinuxRuntimeProbe(Roots roots);

    // The machine's own probe, for the life of the program (its boot time is
    // read once, so a clock step never changes a process's identity).
    static const LinuxRuntimeProbe& shared();

    std::vector<int32_t> processIDs() const override;
    // <proc>/PID/stat opened once, read first and last and compared on its
    // start time (a reaped process answers ESRCH: nothing, so the other
    // files, opened by name, cannot belong to a later owner of the pid); the
    // effective uid: on procfs the owner of the <proc>/PID folder, which the
    // kernel keeps at the effective uid (root for a kernel thread) whatever
    // the process's dumpable state; elsewhere (a fixture tree) the "Uid:"
    // line of `status`; `exe` without " (deleted)", absent when
    // unreadable; RSS pages × page size; the storage counters of `io`
    // (refused with EACCES or EPERM: another user's process, or an
    // undumpable one, for anyone but root). Kernel threads and zombies are
    // listed. Nothing also when the boot time cannot be read.
    std::optional<RawProcess> readProcess(int32_t pid) const override;
    // The "cpu" line of <proc>/stat: busy = user + nice + system + irq +
    // softirq + steal, total = busy + idle + iowait.
    std::optional<HostTicks> readHostTicks() const override;
    // <proc>/meminfo; nothing without MemTotal.
    std::optional<RuntimeMemory> readMemory() const override;
    double uptime() const override;
    int logicalCoreCount() const override;
    StorageDashboardMetrics::IOSample collectIOSample() const override;

    // The `btime` this probe uses for start times (read on first use).
    std::optional<Date> bootTime() const;

    // The fields of a `stat` line that a sample uses; nothing when it is
    // malformed. The name lies between the first "(" and the last ")".
    struct StatFields {
        std::string comm;
        char state = '?';
        int32_t parentPID = 0;
        uint64_t cpuTicks = 0;   // utime + stime
        uint64_t startTicks = 0;  // since boot
        uint64_t residentPages = 0;
    };
    static std::optional<StatFields> parseStat(std::string_view text);
    // `read_bytes` and `write_bytes` of an `io` file; nothing unless both
    // lines are whole and numeric.
    static std::optional<RuntimeProcessDiskIO> parseIO(std::string_view text);
    // The effective uid of a `status` file.
    static std::optional<uint32_t> parseEffectiveUID(std::string_view text);
    // The name shown for a process: `comm`, or when it is 15 bytes long (the
    // kernel's cut), the base name of `exe` or of argv[0] that begins with it.
    static std::string displayName(std::string_view comm, const std::optional<std::string>& exe,
                                   std::string_view argv0);
    // `exe`'s target without the " (deleted)" mark of a removed file.
    static std::string withoutDeletedMark(std::string target);

private:
    Roots m_roots;
    // The proc root, opened once; invalid when it could not be opened (the
    // whole paths are used then).
    UniqueFd m_procFd;
    // Whether that root is the kernel's procfs.
    bool m_procfs = false;
    mutable std::once_flag m_bootOnce;
    mutable std::optional<Date> m_bootTime;
};

}  // namespace diskcore
