// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/SharedProcessUse.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/KernelText.h"

namespace diskcore {

// Caches which files processes use, so that repeated questions don't each walk the process table.
// current() returns the cached snapshot while it is young enough and the same processes run.
// renew() walks only processes that are new, and in the remaining cases the whole table is walked
// again. m_mutex is held throughout current(), walks included, so callers that arrive meanwhile
// wait and then share the result. renew() and forget() rely on that lock being held.
SharedProcessUse::SharedProcessUse(const ProcessTable& table, uid_t uid, Options options)
    : m_table(table), m_uid(uid), m_options(std::move(options)) {
    if (!m_options.clock) {
        m_options.clock = &monotonicSeconds;
    }
}

std::shared_ptr<const ProcessUseSnapshot> SharedProcessUse::current(
    const CancellationToken& cancel) {
    std::lock_guard lock(m_mutex);
    // The age counts from the start of the whole table's walk: what it read
    // is at least that old.
    if (m_snapshot && m_options.clock() - m_snapshot->takenAt() <= m_options.maximumAge) {
        // Without a way to list processes, age alone decides.
        if (!m_options.processes) {
            return m_snapshot;
        }
        // An empty m_processes means the listing failed at the last whole walk. There is nothing
        // to compare with, so the whole table is walked again.
        if (m_processes) {
            std::optional<TaskCounters> counters;
            if (m_options.counters) {
                // Read before the listing below, so a process that starts between the two shows up
                // as a changed counter at the next check.
                counters = m_options.counters();
                // Equal counters spare the listing of processes. The first test matters because
                // two failed readings are both empty and would otherwise pass as unchanged.
                if (counters && counters == m_counters) {
                    return m_snapshot;
                }
            }
            std::optional<ProcessSet> running = m_options.processes();
            // The counters can move while the set stays the same, for example when a thread
            // starts. Storing the new values lets the next check take the shorter way again. A
            // failed listing never matches here, since m_processes is set.
            if (running == m_processes) {
                m_counters = counters;
                return m_snapshot;
            }
            if (running && m_options.walkNewProcessesOnly) {
                try {
                    // renew() changes m_newProcesses before its walk can throw, so a failure drops
                    // the whole cache and the next call starts afresh.
                    renew(std::move(*running), counters, cancel);
                } catch (...) {
                    forget();
                    throw;
                }
                return m_snapshot;
            }
        }
    }
    // Cleared first, so that a walk that throws leaves no old snapshot behind.
    forget();
    // Read before the walk, so that a process that starts during it counts
    // as new at the next check.
    std::optional<TaskCounters> counters;
    std::optional<ProcessSet> processes;
    if (m_options.processes) {
        if (m_options.counters) {
            counters = m_options.counters();
        }
        processes = m_options.processes();
    }
    const double start = m_options.clock();
    ++m_walks;
    m_snapshot = std::make_shared<const ProcessUseSnapshot>(ProcessUseSnapshot::take(
        m_table, m_uid, cancel, start, m_options.processes && m_options.walkNewProcessesOnly));
    m_processes = std::move(processes);
    m_counters = m_processes ? counters : std::nullopt;
    if (m_processes && m_options.walkNewProcessesOnly) {
        // This whole walk stays the base for later renewals, which build on it and not on one
        // another.
        m_walked = m_snapshot;
        m_walkedProcesses = *m_processes;
        std::sort(m_walkedProcesses.begin(), m_walkedProcesses.end());
    }
    return m_snapshot;
}

// Combines the whole walk's uses for processes still running with the uses of those that came
// later. If 10 and 11 were walked and 10 and 12 run now, 10 is kept, 11 drops out and 12 is
// walked. Both parts carry the time of the whole walk, so a renewal doesn't make old evidence look
// younger.
void SharedProcessUse::renew(ProcessSet running, std::optional<TaskCounters> counters,
                             const CancellationToken& cancel) {
    std::sort(running.begin(), running.end());
    // What the whole table's walk read counts for a process only while it
    // runs under the stamp it had before that walk. Any other process
    // running now (one that started since, during the walk, or under an id
    // used again) is walked on its own, once.
    std::vector<int32_t> kept;
    ProcessSet fresh;
    for (const auto& process : running) {
        if (std::binary_search(m_walkedProcesses.begin(), m_walkedProcesses.end(), process)) {
            kept.push_back(process.first);
        } else if (!m_newProcesses.contains(process)) {
            fresh.push_back(process);
        }
    }
    // Forgets later processes that have ended. The binary search needs the sort at the top.
    std::erase_if(m_newProcesses, [&](const auto& entry) {
        return !std::binary_search(running.begin(), running.end(), entry.first);
    });
    if (!fresh.empty()) {
        std::vector<int32_t> pids;
        for (const auto& process : fresh) {
            pids.push_back(process.first);
        }
        std::map<int32_t, ProcessUses> walked;
        ++m_walks;
        ++m_partialWalks;
        m_table.forEachUseOf(
            m_uid, pids,
            [&](const ProcessFileUse& use) {
                walked[use.pid].push_back(use);
                return true;
            },
            cancel);
        for (const auto& process : fresh) {
            auto found = walked.find(process.first);
            // A process without uses gets an empty entry too; otherwise it would count as new and
            // be walked at each renewal.
            m_newProcesses[process] = found == walked.end() ? ProcessUses{} : std::move(found->second);
        }
    }
    ProcessUses later;
    for (const auto& [process, uses] : m_newProcesses) {
        later.insert(later.end(), uses.begin(), uses.end());
    }
    m_snapshot = std::make_shared<const ProcessUseSnapshot>(m_walked->updated(
        std::move(kept), ProcessUseSnapshot::of(later, m_walked->takenAt())));
    m_processes = std::move(running);
    m_counters = counters;
}

void SharedProcessUse::forget() {
    m_snapshot.reset();
    m_processes.reset();
    m_counters.reset();
    m_walked.reset();
    m_walkedProcesses.clear();
    m_newProcesses.clear();
}

// Pairs each process id with the inode of its folder as a stamp, which helps tell apart two
// processes that had the same id. A failed or broken listing gives no set, never a partial one.
std::optional<SharedProcessUse::ProcessSet> SharedProcessUse::runningProcesses(
    const std::string& procRoot) {
    DIR* folder = ::opendir(procRoot.c_str());
    if (!folder) {
        return std::nullopt;
    }
    ProcessSet processes;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is saved below before closedir() can change it.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9') {
            continue;
        }
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        // Drops names that only begin with a number, such as "12ab".
        if (*end != '\0') {
            continue;
        }
        processes.emplace_back(static_cast<int32_t>(pid), static_cast<int64_t>(entry->d_ino));
    }
    const bool listed = errno == 0;  // a listing cut short is no set
    ::closedir(folder);
    if (!listed) {
        return std::nullopt;
    }
    // current() compares sets element by element, so the same processes must come in the same
    // order.
    std::sort(processes.begin(), processes.end());
    return processes;
}

// Reads the number of forks since boot and the number of tasks that exist now. From a load line
// "0.10 0.20 0.30 2/345 6789" it takes 345. If either text or number can't be read, there is no
// result.
std::optional<SharedProcessUse::TaskCounters> SharedProcessUse::taskCounters(
    const std::string& procRoot) {
    auto number = [](std::string_view text, size_t at) -> std::optional<uint64_t> {
        uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (error != std::errc() || end == text.data() + at) {
            return std::nullopt;
        }
        return value;
    };
    const std::optional<std::string> stat = readKernelText(procRoot + "/stat");
    const std::optional<std::string> load = readKernelText(procRoot + "/loadavg");
    if (!stat || !load) {
        return std::nullopt;
    }
    // The leading newline ties the match to the start of a line. The searched text is 11
    // characters long, which is the offset added below to reach the number.
    const size_t line = stat->rfind("\nprocesses ");
    const size_t slash = load->find('/');
    if (line == std::string::npos || slash == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<uint64_t> started = number(*stat, line + 11);
    const std::optional<uint64_t> running = number(*load, slash + 1);
    if (!started || !running) {
        return std::nullopt;
    }
    return TaskCounters{*started, *running};
}

// Counts partial walks as well, since renew() raises both counters.
int SharedProcessUse::walks() const {
    std::lock_guard lock(m_mutex);
    return m_walks;
}

int SharedProcessUse::partialWalks() const {
    std::lock_guard lock(m_mutex);
    return m_partialWalks;
}

}  // namespace diskcore
