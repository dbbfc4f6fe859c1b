// SPDX-License-Identifier: MIT
// What the processes of one user use at one moment, looked up by path.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// One walk of a process table, indexed so that the question "which process
// first uses something at or under this path" costs one lookup instead of a
// walk. Immutable once taken; any thread may read it.
class ProcessUseSnapshot {
public:
    // Walks `table` once for `uid` (the whole table: nothing stops early),
    // at `takenAt` on the monotonic clock. Throws what forEachUse throws.
    static ProcessUseSnapshot take(const ProcessTable& table, uid_t uid,
                                   const CancellationToken& cancel, double takenAt);

    // The first use in table order whose path, compared as
    // paths::comparable(…, false) makes it, is `comparablePath` or lies
    // under it by whole components ("/" holds every path). Null when no
    // process uses anything there. Valid as long as the snapshot.
    const ProcessFileUse* firstUseAtOrUnder(const std::string& comparablePath) const;

    double takenAt() const { return m_takenAt; }
    size_t useCount() const { return m_uses.size(); }

private:
    std::vector<ProcessFileUse> m_uses;  // only the uses that came first for some path
    std::unordered_map<std::string, size_t> m_first;  // path or ancestor → index in m_uses
    double m_takenAt = 0;
};

}  // namespace diskcore
