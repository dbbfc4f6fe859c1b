// SPDX-License-Identifier: MIT
// At least one copy of every duplicate group stays: checked when copies are
// staged and again right before each removal.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/duplicates/DuplicateSurvivorSelection.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::DuplicateSurvivorProtection {

// The one refusal: EngineError of domain "DuplicateReview", code 1.
constexpr const char* kDomain = "DuplicateReview";
EngineError changed();

// The disk check of one kept copy: (its path, its scanned node, the scan
// root). Throws to refuse.
using SurvivorCheck = std::function<void(const std::string& path, const DiskNode& expected, const std::string& root)>;

// CleanupSafety::validate: the copy still exists, still matches its node and
// lies where cleanup acts.
SurvivorCheck defaultCheck();

// For each selection, in order: kept is not empty and lies within members;
// every member is a node of `scan` that is neither a folder nor a link; and
// the walk from each kept copy up to the root meets no id in `staged` (so
// neither the copy nor a folder above it goes), each parent smaller than the
// id it was reached from. Throws changed() at the first rule that fails.
// Pure; any thread.
void validateCoverage(const ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                      const std::set<int64_t>& staged);

// validateCoverage, then `verify` for every kept copy of every selection,
// testing `cancel` before each. The errors of verify and CancelledError pass
// through unchanged.
void validateSurvivors(const ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                       const std::set<int64_t>& staged, const SurvivorCheck& verify = defaultCheck(),
                       const CancellationToken& cancel = CancellationToken());

}  // namespace diskcore::DuplicateSurvivorProtection
