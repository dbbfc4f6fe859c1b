// SPDX-License-Identifier: MIT
// The duplicate search as the model sees it: the engine's records, options,
// survivor selections and log callback (DiskCore/duplicates).
#pragma once

#include <cstdint>
#include <vector>

#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/duplicates/DuplicateSearchOptions.h"
#include "diskcore/duplicates/DuplicateSurvivorProtection.h"
#include "diskcore/duplicates/DuplicateSurvivorSelection.h"

namespace zizarer {

using diskcore::DuplicateGroup;
using diskcore::DuplicateLog;
using diskcore::DuplicateSearchOptions;
using diskcore::DuplicateSurvivorSelection;

// What one search hands the model: the groups, and how many files it left
// out because they vanished or changed since the scan.
struct DuplicateFindings {
    std::vector<DuplicateGroup> groups;
    int64_t changedFiles = 0;
};

}  // namespace zizarer
