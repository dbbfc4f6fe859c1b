// SPDX-License-Identifier: MIT
// The inspector's operation on Chrome's signing-copy store.
#include "diskcore/cleanup/ChromeSigningClones.h"
#include "model/ExplorerModel.h"

namespace zizarer {

void ExplorerModel::stageChromeSigningCopies(int64_t storeID) {
    if (!m_scan || !m_work.allows(WorkRequest::stageCleanup) || storeID < 0 || storeID >= static_cast<int64_t>(m_scan->nodes.size()) ||
        diskcore::ChromeSigningClones::location(m_scan->path(storeID)) !=
            diskcore::ChromeSigningClones::Location::store) {
        return;
    }
    // The store lies in macOS's per-user temporary area, so no Linux scan
    // reaches this point; the batch review of the copies stays with the
    // reviewed cleanup.
    if (diskcore::ChromeSigningClones::copyIDs(*m_scan, storeID).empty()) {
        setMessage(std::string("No signing copies were found in this scan. Rescan the folder to refresh it."));
        return;
    }
    setMessage(std::string("Reviewing Chrome signing copies is not available yet."));
}

}  // namespace zizarer
