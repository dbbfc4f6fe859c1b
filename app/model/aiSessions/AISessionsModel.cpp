// SPDX-License-Identifier: MIT
#include "model/aiSessions/AISessionsModel.h"

#include "diskcore/foundation/Paths.h"
#include "model/AppLog.h"
#include "model/aiSessions/AISessionsModule.h"

#include "model/FreedOffThread.h"

namespace zizarer {

// Runs the session inventory on a worker and publishes the outcome through m_inventory. load()
// cancels the previous run, takes a new generation and starts the job; its completion step checks
// that generation before it stores a report or an error and emits changed(). standardDiscover
// supplies the default inventory function.
AISessionsModel::Discover AISessionsModel::standardDiscover() {
    return [](const diskcore::CancellationToken& cancel) {
        const std::string home = diskcore::paths::resolvedHomeDirectory();
        return diskcore::AISessionInventory::discover(
            {home, diskcore::AISessionInventory::standardLimits()}, cancel);
    };
}

AISessionsModel::AISessionsModel(Discover discover, QObject* parent)
    : QObject(parent), m_discover(std::move(discover)) {
    prepareFreeing();
}

void AISessionsModel::load() {
    m_current.cancel();
    int64_t generation = ++m_loadGeneration;
    m_inventory.begin();
    emit changed();
    diskcore::CancellationToken token;
    m_current = m_jobs.run(
        [discover = m_discover](const diskcore::CancellationToken& token) {
            // Made shared on the worker: publishing hands over a pointer.
            return Report(makeFreedOffInterfaceThread(discover(token)));
        },
        [this, generation, token](JobOutcome<Report>& outcome) {
            // Returns without touching loading, which now belongs to the newer run.
            if (generation != m_loadGeneration) {
                return;
            }
            // A report that arrives after its run was cancelled is dropped.
            bool cancelled = outcome.cancelled || token.isCancelled();
            if (outcome.value && !cancelled) {
                m_inventory.succeed(std::move(*outcome.value));
                ++m_reportVersion;
            } else if (!cancelled) {
                m_inventory.fail(lcAISessions, kFailure, outcome.error);
            } else {
                // cancel() leaves the generation unchanged, so its run still arrives here and ends
                // loading, with the earlier report kept.
                m_inventory.loading = false;
            }
            emit changed();
        },
        {}, token);
}

void AISessionsModel::cancel() {
    m_current.cancel();
}

}  // namespace zizarer
