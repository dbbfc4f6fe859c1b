// SPDX-License-Identifier: MIT
// A made-up machine for the sampler's bookkeeping: processes, clock, ticks.
#pragma once

#include <map>

#include "diskcore/monitoring/RuntimeProbe.h"

namespace diskcore::test {

class FakeRuntimeProbe final : public RuntimeProbe {
public:
    std::vector<int32_t> pids;                  // in the order listed
    std::map<int32_t, RawProcess> processes;    // pids absent here are unreadable
    std::optional<HostTicks> ticks;
    std::optional<RuntimeMemory> memory;
    StorageDashboardMetrics::IOSample io;
    double clock = 100;

    // A process whose CPU time is `cpuNanoseconds`, read at the current clock.
    void put(int32_t pid, uint64_t started, std::optional<uint64_t> cpuNanoseconds) {
        RawProcess raw;
        raw.identity = {pid, started};
        raw.parentPID = 1;
        raw.name = "p" + std::to_string(pid);
        raw.path = "/usr/bin/p" + std::to_string(pid);
        raw.memory = 4096;
        raw.cpu = cpuNanoseconds;
        processes[pid] = raw;
    }
    // Moves the clock; every process's CPU time is read at the new time.
    void advance(double seconds) {
        clock += seconds;
        io.uptime = clock;
    }

    std::vector<int32_t> processIDs() const override { return pids; }
    std::optional<RawProcess> readProcess(int32_t pid) const override {
        auto found = processes.find(pid);
        if (found == processes.end()) {
            return std::nullopt;
        }
        RawProcess raw = found->second;
        raw.sampledUptime = clock;
        return raw;
    }
    std::optional<HostTicks> readHostTicks() const override { return ticks; }
    std::optional<RuntimeMemory> readMemory() const override { return memory; }
    double uptime() const override { return clock; }
    int logicalCoreCount() const override { return 8; }
    StorageDashboardMetrics::IOSample collectIOSample() const override { return io; }
};

}  // namespace diskcore::test
