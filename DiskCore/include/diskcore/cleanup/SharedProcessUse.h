// SPDX-License-Identifier: MIT
// One process-table snapshot shared by the in-use checks of a cleanup run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/cleanup/ProcessUseSnapshot.h"
#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// Walking /proc costs tens of milliseconds on a busy desktop, far more than
// moving one file to the Trash; a run over thousands of items shares one
// walk between the checks of its items. Every snapshot is taken after this
// object was created (so a process that held an item open when the run began
// is always seen), and one is used only while it is younger than the
// maximum age: a process that opens an item later is seen by the checks that
// start at most that long afterwards. Safe from any thread; the first caller
// to find the snapshot too old takes the next one while the others wait.
class SharedProcessUse {
public:
    // The processes running at one moment: each process id with a stamp that
    // tells a later process under the same id apart, in ascending id order.
    using ProcessSet = std::vector<std::pair<int32_t, int64_t>>;
    // How many tasks (processes and threads) this machine ever started and
    // how many run now.
    using TaskCounters = std::pair<uint64_t, uint64_t>;

    struct Options {
        double maximumAge = 1.0;                     // seconds
        std::function<double()> clock;               // monotonicSeconds when empty
        // When set, a snapshot is also used only while this answers what it
        // answered just before the snapshot's walk: a process that started
        // or ended since then (or an answer of nothing: the set could not be
        // read) makes the next check walk again.
        std::function<std::optional<ProcessSet>()> processes;
        // With `processes`: a set that changed while the snapshot is young
        // makes the next check walk only the processes that are new since
        // the walk (an id with a stamp that was not in the set read before
        // it), and leaves out those that ended; the others are kept as the
        // walk read them, so the age still makes the next check walk the
        // whole table.
        bool walkNewProcessesOnly = false;
        // With `processes`: counters of the machine's tasks (taskCounters),
        // read before each reading of the set; while they answer what they
        // answered before the set the snapshot holds was read, no task
        // started or ended since, so that set is not read again.
        std::function<std::optional<TaskCounters>()> counters;
    };

    SharedProcessUse(const ProcessTable& table, uid_t uid, Options options);

    // A snapshot no older than the maximum age: the current one, or a new
    // one taken now. Throws what ProcessTable::forEachUse throws (the failed
    // walk is not kept, so the next call walks again).
    std::shared_ptr<const ProcessUseSnapshot> current(const CancellationToken& cancel);

    // How many walks it made: of the whole table, and of only the processes
    // that were new (counted in walks() too).
    int walks() const;
    int partialWalks() const;

    // Every process of this machine (all users) as the entries of `procRoot`
    // show them: each numeric entry with its inode number as the folder
    // lists it. The kernel gives a process's entry a new inode when it makes
    // it for that process (and again after dropping it from its cache), so a
    // process id used again reads as another process and a dropped inode
    // costs at most one more walk. One read of the folder, far cheaper than a
    // walk (about 0.4 ms with 500 processes, against tens of milliseconds);
    // nothing when the folder cannot be read.
    static std::optional<ProcessSet> runningProcesses(const std::string& procRoot = "/proc");

    // The kernel's count of tasks started since boot ("processes" in
    // `procRoot`/stat: every fork and clone adds one, never wrapping) and of
    // tasks running now (the total of "running/total" in `procRoot`/loadavg).
    // No task can start without changing the first, nor end without a start
    // changing the second; both count the whole machine, so a change in
    // another container or a new thread counts too. Two small reads (about
    // 35 µs, against 0.2–0.5 ms for the listing); nothing when either cannot
    // be read.
    static std::optional<TaskCounters> taskCounters(const std::string& procRoot = "/proc");

private:
    using ProcessUses = std::vector<ProcessFileUse>;
    // Brings the snapshot to the processes `running`: walks those new since
    // the whole table's walk, drops those that ended. Throws as current().
    void renew(ProcessSet running, std::optional<TaskCounters> counters, const CancellationToken& cancel);
    void forget();

    const ProcessTable& m_table;
    uid_t m_uid;
    Options m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<const ProcessUseSnapshot> m_snapshot;
    std::optional<ProcessSet> m_processes;  // what the snapshot holds: read before its walks
    std::optional<TaskCounters> m_counters; // read before m_processes
    // The last walk of the whole table, the set read before it, and what
    // each process that is new since uses (walked after it appeared).
    std::shared_ptr<const ProcessUseSnapshot> m_walked;
    ProcessSet m_walkedProcesses;
    std::map<ProcessSet::value_type, ProcessUses> m_newProcesses;
    int m_walks = 0;
    int m_partialWalks = 0;
};

}  // namespace diskcore
