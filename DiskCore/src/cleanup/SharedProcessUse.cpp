// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/SharedProcessUse.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "diskcore/foundation/Date.h"

namespace diskcore {

SharedProcessUse::SharedProcessUse(const ProcessTable& table, uid_t uid, Options options)
    : m_table(table), m_uid(uid), m_options(std::move(options)) {
    if (!m_options.clock) {
        m_options.clock = &monotonicSeconds;
    }
}

std::shared_ptr<const ProcessUseSnapshot> SharedProcessUse::current(
    const CancellationToken& cancel) {
    std::lock_guard lock(m_mutex);
    // The age counts from the start of the walk: what it read is at least
    // that old.
    if (m_snapshot && m_options.clock() - m_snapshot->takenAt() <= m_options.maximumAge) {
        if (!m_options.processes) {
            return m_snapshot;
        }
        if (m_processes && m_options.processes() == m_processes) {
            return m_snapshot;
        }
    }
    m_snapshot.reset();
    m_processes.reset();
    // Read before the walk, so that a process that starts during it counts
    // as new at the next check.
    std::optional<ProcessSet> processes;
    if (m_options.processes) {
        processes = m_options.processes();
    }
    const double start = m_options.clock();
    ++m_walks;
    m_snapshot = std::make_shared<const ProcessUseSnapshot>(
        ProcessUseSnapshot::take(m_table, m_uid, cancel, start));
    m_processes = std::move(processes);
    return m_snapshot;
}

std::optional<SharedProcessUse::ProcessSet> SharedProcessUse::runningProcesses(
    const std::string& procRoot) {
    DIR* folder = ::opendir(procRoot.c_str());
    if (!folder) {
        return std::nullopt;
    }
    ProcessSet processes;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9') {
            continue;
        }
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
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
    std::sort(processes.begin(), processes.end());
    return processes;
}

int SharedProcessUse::walks() const {
    std::lock_guard lock(m_mutex);
    return m_walks;
}

}  // namespace diskcore
