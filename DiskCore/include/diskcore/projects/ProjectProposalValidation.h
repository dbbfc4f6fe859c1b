// SPDX-License-Identifier: MIT
// The last re-check of staged project artefacts against the disk, right
// before the reviewed cleanup removes them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::ProjectProposalValidation {

inline constexpr const char* kDomain = "ProjectReview";
inline constexpr const char* kChangedMessage =
    "Project evidence changed or could not be verified. Refresh Projects and review the artifacts again.";

// Rescans one folder with the owner's excluded folders.
using ScanWorkspace = std::function<ScanResult(const std::string& folder, const std::vector<std::string>& excluded,
                                               const CancellationToken& cancel)>;

// The real rescan: DiskScanner, parallel backend, automatic readers, no
// prompt-avoidance folders, no progress.
ScanWorkspace defaultScanWorkspace();

// For every project among the values of `artifactOwners` (artefact id to
// project id, both ids of `scan`): rescans the project folder, reviews the
// rescan, gathers fresh git tracking evidence and demands that every
// artefact handed in is found at the same place, is still an artefact of
// that project, has a recorded recovery plan and is stageable. Returns at
// once for no owners. Throws EngineError(kDomain, 1, kChangedMessage) on
// any difference; the rescan's own errors and CancelledError pass through.
// Changes nothing. Blocks; any thread.
void validate(const ScanResult& scan, const std::map<int64_t, int64_t>& artifactOwners,
              const std::map<int64_t, std::string>& recoveryPlans, const std::vector<std::string>& excludedFolders,
              const CancellationToken& cancel, const ScanWorkspace& scanWorkspace = defaultScanWorkspace(),
              const GitRunner& runGit = GitCheckoutProbe::localRunner());

}  // namespace diskcore::ProjectProposalValidation
