// SPDX-License-Identifier: MIT
// One picture of the running machine at a time, with CPU rates against the
// previous picture; and the safe signalling of one sampled process.
#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>

#include "diskcore/monitoring/RuntimeProbe.h"

namespace diskcore {

class RuntimeSampler {
public:
    // Reads the machine through LinuxRuntimeProbe::shared().
    RuntimeSampler();
    // Reads through `probe`, which must outlive the sampler.
    explicit RuntimeSampler(const RuntimeProbe& probe);

    // Forgets the previous sample: the next one starts a new rate baseline
    // (no CPU figures, I/O rates waiting).
    void reset();

    // Every readable process (ascending pid) with its CPU and storage rates
    // since the previous sample, the machine's CPU, memory and disk rates. Never throws: what
    // cannot be read is absent, an unreadable pid is counted in
    // `inaccessibleProcessCount`. Calls run one at a time (a mutex); any
    // thread; blocks for the /proc walk.
    RuntimeSnapshot sample();

    // Sends SIGTERM (SIGKILL when `force`) to `process` after checking it
    // again: refused unless `mayTerminate`; a pidfd is opened, then the
    // process re-read, and the signal goes through that pidfd, so it can
    // never reach a later process that reuses the pid. Returns once the
    // signal was sent; does not wait. Throws RuntimeActionError: protected
    // (before or after the re-read), unavailable (gone or unreadable),
    // changed identity (pid, start time or uid differ), signal failed (the
    // errno of the send). Touches no sampler state; any thread.
    static void sendSignal(const RuntimeProcess& process, bool force);
    static void sendSignal(const RuntimeProcess& process, bool force, const RuntimeProbe& probe);

private:
    struct Counter {
        std::optional<uint64_t> cpu;
        std::optional<RuntimeProcessDiskIO> diskIO;
        double uptime = 0;
    };

    const RuntimeProbe& m_probe;
    std::mutex m_mutex;
    std::unordered_map<RuntimeProcessIdentity, Counter, RuntimeProcessIdentityHash> m_counters;
    std::optional<HostTicks> m_hostTicks;
    std::optional<StorageDashboardMetrics::IOSample> m_ioSample;
};

}  // namespace diskcore
