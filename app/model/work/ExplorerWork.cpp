// SPDX-License-Identifier: MIT
// The model's side of the work coordinator: what the session itself has
// open in the coordinator's table, the published busy flags, the texts built
// from the running work and the removal measurement. The features declare
// their own work in their modules.
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/FeatureSet.h"

namespace zizarer {

void ExplorerModel::observeWork() {
    // The owner's attention the session holds: a cleanup list, its review
    // sheet, accepted incomplete checks, the saved-scan list being read, a
    // dialog of the window.
    m_work.observe(WorkKind::staging, [this] { return !m_staged.empty(); });
    m_work.observe(WorkKind::cleanupSheet, [this] { return m_showCleanup; });
    m_work.observe(WorkKind::incompleteCleanup, [this] { return !m_incompleteCleanup.empty(); });
    m_work.observe(WorkKind::snapshotHistory, [this] { return m_snapshotHistoryLoading; });
    m_work.observe(WorkKind::modalWindow, [this] { return m_platform.hasModalWindowOrSheet(); });
    connect(&m_work, &WorkCoordinator::changed, this, &ExplorerModel::publishWorkFlags);
}

void ExplorerModel::publishWorkFlags() {
    const bool busy = m_work.isRegistered(WorkClass::scan) || m_work.isRegistered(WorkClass::storage);
    if (busy != m_busy) {
        assignBusy(busy);
    }
    const bool snapshotBusy = m_work.isRegistered(WorkClass::snapshot);
    if (snapshotBusy != m_snapshotBusy) {
        assignSnapshotBusy(snapshotBusy);
    }
}

namespace {

// Holds `ticket` for work of `kind` or ends it; true when `flag` (the
// published value that follows the work) kept its value.
bool standInForWork(WorkCoordinator& work, WorkTicket& ticket, bool value, WorkKind kind,
                    const char* description, const bool& flag) {
    const bool before = flag;
    if (value) {
        ticket = work.begin(kind, description);
    } else {
        ticket.finish();
    }
    return flag == before;
}

}  // namespace

// The two setters are assignments: like every published property they
// signal also when the value stays the same.
void ExplorerModel::setBusy(bool value) {
    if (standInForWork(m_work, m_busyWork, value, WorkKind::storageOperation, "A storage operation", m_busy)) {
        assignBusy(m_busy);
    }
}

void ExplorerModel::setSnapshotBusy(bool value) {
    if (standInForWork(m_work, m_snapshotWork, value, WorkKind::snapshotSave, "Saving the scan to History",
                       m_snapshotBusy)) {
        assignSnapshotBusy(m_snapshotBusy);
    }
}

std::string ExplorerModel::menuStatus() {
    m_features->makeForMenuStatus();
    return m_work.menuStatus().value_or(m_lastScanSummary);
}

std::optional<std::string> ExplorerModel::activeWorkDescription() {
    m_features->makeForQuitReview();
    return m_work.activeWorkDescription();
}

bool ExplorerModel::measureRemoval(std::vector<std::string> paths, int64_t entryLimit,
                                   diskcore::CancellationToken token, RemovalMeasured done) {
    if (!m_work.allows(WorkRequest::changeStorage)) {
        return false;
    }
    m_busyWork = m_work.begin(WorkKind::removalMeasurement, "Measuring the selected items", [token] { token.cancel(); });
    auto excluded = m_excludedFolders;
    m_jobs.run(
        [paths = std::move(paths), excluded, entryLimit](const diskcore::CancellationToken& cancel) {
            return diskcore::RemovalMeasurement::measure(paths, excluded, entryLimit, cancel);
        },
        [this, done = std::move(done)](JobOutcome<diskcore::LiveRemovalReport>& outcome) {
            m_busyWork.finish();
            done(outcome);
        },
        {}, token);
    return true;
}

}  // namespace zizarer
