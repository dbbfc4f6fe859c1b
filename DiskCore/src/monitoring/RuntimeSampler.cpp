// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/RuntimeSampler.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/monitoring/LinuxRuntimeProbe.h"

namespace diskcore {

// Turns raw process, CPU, memory and disk readings into a snapshot, and sends a stop signal to a
// process picked from one. CPU and I/O readings are running totals, so a rate needs two passes:
// the sampler keeps the last counters under one mutex, compares the new readings with them and
// then replaces them. Signalling uses none of that state; it reads the process again through the
// probe before it acts.
RuntimeProcess runtimeProcess(const RawProcess& raw, std::optional<double> cpuPercent) {
    RuntimeProcess process;
    process.id = raw.identity;
    process.parentPID = raw.parentPID;
    process.uid = raw.uid;
    process.name = raw.name;
    process.executablePath = raw.path;
    process.residentBytes = raw.memory;
    process.cpuPercent = cpuPercent;
    process.diskIO = raw.diskIO;
    process.diskIONeedsAdministrator = raw.diskIORefused;
    return process;
}

RuntimeSampler::RuntimeSampler() : RuntimeSampler(LinuxRuntimeProbe::shared()) {}

RuntimeSampler::RuntimeSampler(const RuntimeProbe& probe) : m_probe(probe) {}

// Dropping the stored baselines makes the next sample behave like a first one, with no earlier
// totals to take rates from.
void RuntimeSampler::reset() {
    std::lock_guard lock(m_mutex);
    m_counters.clear();
    m_hostTicks.reset();
    m_ioSample.reset();
}

RuntimeSnapshot RuntimeSampler::sample() {
    std::lock_guard lock(m_mutex);
    RuntimeSnapshot snapshot;
    snapshot.uptime = m_probe.uptime();

    const auto pids = m_probe.processIDs();
    // Built fresh on each pass, so processes that have gone or could not be read fall out when
    // this map replaces the old one.
    decltype(m_counters) counters;
    counters.reserve(pids.size());
    snapshot.processes.reserve(pids.size());
    for (const int32_t pid : pids) {
        const auto raw = m_probe.readProcess(pid);
        if (!raw) {
            ++snapshot.inaccessibleProcessCount;
            continue;
        }
        RuntimeProcess process = runtimeProcess(*raw);
        // The lookup uses the whole identity rather than the pid alone, so a process whose
        // identity differs does not inherit the counters of an earlier one with the same pid.
        if (const auto previous = m_counters.find(raw->identity); previous != m_counters.end()) {
            const Counter& before = previous->second;
            // Elapsed time comes from the two readings of this process, not from the snapshot's
            // uptime, because the loop reaches processes at different moments.
            const double elapsed = raw->sampledUptime - before.uptime;
            process.cpuPercent = RuntimeRates::cpu(before.cpu, raw->cpu, elapsed, true);
            if (process.diskIO && before.diskIO) {
                process.diskIO->readRate =
                    RuntimeRates::bytes(before.diskIO->readBytes, process.diskIO->readBytes, elapsed, true);
                process.diskIO->writeRate =
                    RuntimeRates::bytes(before.diskIO->writtenBytes, process.diskIO->writtenBytes, elapsed, true);
            }
        }
        counters[raw->identity] = Counter{raw->cpu, raw->diskIO, raw->sampledUptime};
        snapshot.processes.push_back(std::move(process));
    }
    m_counters = std::move(counters);
    std::stable_sort(snapshot.processes.begin(), snapshot.processes.end(),
                     [](const RuntimeProcess& a, const RuntimeProcess& b) { return a.id.pid < b.id.pid; });

    const auto ticks = m_probe.readHostTicks();
    if (ticks) {
        snapshot.cpuPercent = RuntimeRates::hostCPU(
            m_hostTicks ? std::optional(m_hostTicks->busy) : std::nullopt,
            m_hostTicks ? std::optional(m_hostTicks->total) : std::nullopt, ticks->busy, ticks->total);
    }
    // A failed read is stored too, so the pass after it has no baseline and hands empty previous
    // values to the host rate.
    m_hostTicks = ticks;

    auto io = m_probe.collectIOSample();
    snapshot.diskIO = StorageDashboardMetrics::ioRates(m_ioSample, io);
    // Moved only after the rates are taken, since the line above still needs the previous sample.
    m_ioSample = std::move(io);

    snapshot.timestamp = Date::now();
    snapshot.logicalCoreCount = m_probe.logicalCoreCount();
    snapshot.memory = m_probe.readMemory();
    return snapshot;
}

void RuntimeSampler::sendSignal(const RuntimeProcess& process, bool force) {
    sendSignal(process, force, LinuxRuntimeProbe::shared());
}

void RuntimeSampler::sendSignal(const RuntimeProcess& process, bool force, const RuntimeProbe& probe) {
    using Kind = RuntimeActionError::Kind;
    if (!process.mayTerminate()) {
        throw RuntimeActionError(Kind::protectedProcess);
    }
    // The descriptor holds this very process from here on: a pid reused
    // after this point is a different process, and the send below fails.
    UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, process.id.pid, 0)));
    if (!handle) {
        if (errno == ESRCH) {
            throw RuntimeActionError(Kind::unavailable);
        }
        throw RuntimeActionError(Kind::signalFailed, errno);
    }
    // Read after the descriptor is open: if the pid had changed hands before that, the identity
    // check below notices it.
    const auto fresh = probe.readProcess(process.id.pid);
    if (!fresh || fresh->exited) {
        throw RuntimeActionError(Kind::unavailable);
    }
    if (fresh->identity != process.id || fresh->uid != process.uid) {
        throw RuntimeActionError(Kind::changedIdentity);
    }
    // Checked again on fresh data, because the caller's copy may be out of date.
    if (!runtimeProcess(*fresh, std::nullopt).mayTerminate()) {
        throw RuntimeActionError(Kind::protectedProcess);
    }
    if (::syscall(SYS_pidfd_send_signal, handle.get(), force ? SIGKILL : SIGTERM, nullptr, 0) != 0) {
        throw RuntimeActionError(Kind::signalFailed, errno);
    }
}

}  // namespace diskcore
