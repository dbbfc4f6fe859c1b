// SPDX-License-Identifier: MIT
// One process-table snapshot shared by the in-use checks of a cleanup run.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>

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
    struct Options {
        double maximumAge = 1.0;                     // seconds
        std::function<double()> clock;               // monotonicSeconds when empty
    };

    SharedProcessUse(const ProcessTable& table, uid_t uid, Options options);

    // A snapshot no older than the maximum age: the current one, or a new
    // one taken now. Throws what ProcessTable::forEachUse throws (the failed
    // walk is not kept, so the next call walks again).
    std::shared_ptr<const ProcessUseSnapshot> current(const CancellationToken& cancel);

    // How many walks it made.
    int walks() const;

private:
    const ProcessTable& m_table;
    uid_t m_uid;
    Options m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<const ProcessUseSnapshot> m_snapshot;
    int m_walks = 0;
};

}  // namespace diskcore
