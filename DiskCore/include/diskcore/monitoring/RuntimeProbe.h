// SPDX-License-Identifier: MIT
// The platform reads of the process sampler, behind an interface so that
// tests can drive the sampler's bookkeeping with made-up readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/monitoring/RuntimeProcess.h"

namespace diskcore {

// What one consistent read of one pid yields.
struct RawProcess {
    RuntimeProcessIdentity identity;
    int32_t parentPID = 0;
    uint32_t uid = 0;
    std::string name;  // never empty: "PID <pid>" stands in
    std::optional<std::string> path;
    std::optional<uint64_t> memory;  // resident bytes
    std::optional<uint64_t> cpu;     // user + system time, nanoseconds
    double sampledUptime = 0;        // seconds since boot right after the CPU time was read
    // The storage counters (rates unset), read right after the CPU time;
    // absent when unreadable, with `diskIORefused` when the system refused.
    std::optional<RuntimeProcessDiskIO> diskIO;
    bool diskIORefused = false;
    bool exited = false;             // a zombie: ended, not yet reaped by its parent

    friend bool operator==(const RawProcess&, const RawProcess&) = default;
};

// The process record of a read, with `cpuPercent` as its CPU figure and the
// read's storage counters (without rates).
RuntimeProcess runtimeProcess(const RawProcess& raw, std::optional<double> cpuPercent = std::nullopt);

struct HostTicks {
    uint64_t busy = 0;
    uint64_t total = 0;
    friend bool operator==(const HostTicks&, const HostTicks&) = default;
};

// Stateless reads of the machine. Implementations may be called from any
// thread, concurrently.
class RuntimeProbe {
public:
    virtual ~RuntimeProbe() = default;

    // The current pids above 0, in the system's order; empty when unreadable.
    virtual std::vector<int32_t> processIDs() const = 0;
    // One process read consistently, or nothing when it exited, is
    // unreadable or changed while being read.
    virtual std::optional<RawProcess> readProcess(int32_t pid) const = 0;
    virtual std::optional<HostTicks> readHostTicks() const = 0;
    virtual std::optional<RuntimeMemory> readMemory() const = 0;
    // Seconds since boot (CLOCK_BOOTTIME on Linux).
    virtual double uptime() const = 0;
    virtual int logicalCoreCount() const = 0;
    virtual StorageDashboardMetrics::IOSample collectIOSample() const = 0;
};

}  // namespace diskcore
