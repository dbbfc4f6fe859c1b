// SPDX-License-Identifier: MIT
// The content check the duplicate review runs, as the duplicates module
// gives it to the review's model; a test puts its own in the session's
// feature engines.
#pragma once

#include <functional>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"
#include "model/duplicates/DuplicateSearch.h"

namespace zizarer {

struct DuplicateSearchEngine {
    // Finds the groups of identical files of a scan; runs on a worker, throws
    // diskcore::CancelledError when cancelled and EngineError on a failure.
    using Find = std::function<DuplicateFindings(const diskcore::ScanResult&, const DuplicateSearchOptions&,
                                                 const DuplicateLog&, const diskcore::CancellationToken&)>;
    Find find;

    // diskcore::DuplicateFinder on the files of the scan.
    static DuplicateSearchEngine standard();
};

}  // namespace zizarer
