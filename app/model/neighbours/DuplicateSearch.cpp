// SPDX-License-Identifier: MIT
#include "model/neighbours/DuplicateSearch.h"

#include "diskcore/foundation/Error.h"

namespace zizarer::PendingDuplicateFinder {

std::vector<DuplicateGroup> find(const diskcore::ScanResult&, const DuplicateSearchOptions&, const DuplicateLog&,
                                 const diskcore::CancellationToken& cancel) {
    cancel.throwIfCancelled();
    throw diskcore::EngineError("DiskAnalysis", 1, "Duplicate search is not available yet.");
}

}  // namespace zizarer::PendingDuplicateFinder
