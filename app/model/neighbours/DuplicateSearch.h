// SPDX-License-Identifier: MIT
// The duplicate search as the model sees it: the engine's records and options
// (DuplicateSearchOptions clamps its numbers), the owner's survivor choices,
// and a stand-in finder that reports it is not available yet. When the
// engine's finder lands, ExplorerServices::standard() points at it and the
// stand-in goes.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/duplicates/DuplicateSearchOptions.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"

namespace zizarer {

using diskcore::DuplicateGroup;
using diskcore::DuplicateSearchOptions;

// The owner's choice of which members of one duplicate group stay.
struct DuplicateSurvivorSelection {
    std::set<int64_t> members;
    std::set<int64_t> kept;

    friend bool operator==(const DuplicateSurvivorSelection&, const DuplicateSurvivorSelection&) = default;
};

// One line of the search's log, from any thread.
using DuplicateLog = std::function<void(const std::string&)>;

namespace PendingDuplicateFinder {

// Stands in for the engine's search: throws EngineError "Duplicate search is
// not available yet." (domain "DiskAnalysis"), or CancelledError when
// `cancel` is already set. Any thread.
std::vector<DuplicateGroup> find(const diskcore::ScanResult& scan, const DuplicateSearchOptions& options,
                                 const DuplicateLog& log, const diskcore::CancellationToken& cancel);

}  // namespace PendingDuplicateFinder

// Stands in for the engine's protection of kept duplicate copies until it
// lands; both throw EngineError kKeptDuplicateChanged (domain "DiskAnalysis",
// code 1). Any thread.
namespace PendingSurvivorProtection {

inline constexpr const char* kKeptDuplicateChanged =
    "A kept duplicate is staged, covered by a staged folder, missing or changed. Review Duplicates and Cleanup "
    "again.";

// Every selection keeps at least one member, every kept member is a node of
// `scan`, and no kept member is in `staged` or lies under a staged folder
// (by the scan's parent links).
void validateCoverage(const diskcore::ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                      const std::set<int64_t>& staged);

// validateCoverage, then every kept member is still on disk as scanned: not
// a symbolic link, the same device, inode and size (lstat).
void validateSurvivors(const diskcore::ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                       const std::set<int64_t>& staged);

}  // namespace PendingSurvivorProtection

}  // namespace zizarer
