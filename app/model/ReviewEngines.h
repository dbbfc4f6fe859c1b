// SPDX-License-Identifier: MIT
// The engines behind the project review and the App Data review, gathered so
// tests can replace them. The project review runs on the projects engine
// (`ProjectReviewEngine::system()`), the App Data review on the applications
// engine (`AppDataReviewEngine::system()`).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/apps/AppReferenceDiscovery.h"
#include "diskcore/apps/ApplicationSources.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/projects/ProjectGitTrackingProbe.h"
#include "diskcore/scan/ScanResult.h"
#include "model/appData/AppDataReview.h"
#include "model/projects/ProjectReview.h"

namespace zizarer {

// Every function is called on a worker thread and may throw; a thrown
// diskcore::CancelledError means the work was cancelled.
struct ProjectReviewEngine {
    using ProbeMap = std::map<int64_t, ProjectPurgeProbe>;
    // One record per developer project with a project signature, with its
    // candidate artefacts and their protections; the probes supply each
    // project's git evidence and the owner's recovery plans.
    using Build = std::function<std::vector<ProjectPurgeRecord>(
        const diskcore::ScanResult&, const diskcore::DeveloperReport&, const ProbeMap&, diskcore::Date,
        const diskcore::CancellationCheck&)>;
    // Git tracking evidence of every project's artefacts, keyed by project
    // id (the engine's own git runner, one git per repository); stops with
    // CancelledError between two gits once the token is cancelled.
    using GitEvidence = std::function<std::map<int64_t, ProjectPurgeGitEvidence>(
        const diskcore::ScanResult&, const std::vector<diskcore::ProjectGitTrackingProbe::ProjectArtifacts>&,
        const diskcore::CancellationToken&)>;
    // Re-checks the evidence of every owning project of the staged
    // artefacts (artefact id to project id) right before a removal; returns
    // at once without owners, throws when the evidence no longer holds.
    using ValidateProposal = std::function<void(
        const diskcore::ScanResult&, const std::map<int64_t, int64_t>& owners,
        const std::map<int64_t, std::string>& recoveryPlans, const std::vector<std::string>& excludedFolders,
        const diskcore::CancellationToken&)>;

    Build build;
    GitEvidence gitEvidence;
    ValidateProposal validateProposal;

    // The projects engine: ProjectPurgeReview::build, the git tracking
    // probe through the read-only git runner, and the proposal validation
    // (a rescan of each owning project).
    static ProjectReviewEngine system();
};

// The bounds of the application reference walk.
using AppReferenceLimits = diskcore::DiscoveryLimits;

struct AppDataReviewEngine {
    // Walks the application sources (no symbolic links followed) for
    // installed applications within the limits.
    using CollectReferences = std::function<AppReference(
        const diskcore::ApplicationSources& sources, diskcore::Date now, const AppReferenceLimits&,
        const diskcore::CancellationToken&)>;
    // Classifies the direct children of the application-data folders of the
    // scan.
    using Analyze = std::function<AppLeftoverReviewResult(const diskcore::ScanResult&, const AppReference&,
                                                          const std::vector<AppDataCategory>& categories,
                                                          const diskcore::CancellationCheck&)>;

    CollectReferences collectReferences;
    Analyze analyze;

    // AppReferenceDiscovery::collect and AppLeftoverReview::analyze.
    static AppDataReviewEngine system();
};

// The one request both the App Data review and the cleanup run's re-check
// make: where applications are installed and which folders hold their data.
// `libraryRoot` is the data folder ($XDG_DATA_HOME, else
// <home>/.local/share), which the published review remembers.
struct AppDataLocations {
    std::string libraryRoot;
    diskcore::ApplicationSources sources;
    std::vector<AppDataCategory> categories;

    static AppDataLocations forUser(const std::string& home, const std::map<std::string, std::string>& environment);
    // The same request with another data folder (the one a staged item's
    // review looked at).
    AppDataLocations withLibraryRoot(const std::string& root) const;
};

// The reference walk and the analysis in one go, as both the review and the
// cleanup run's re-check do it.
AppLeftoverReviewResult analyzeAppData(const AppDataReviewEngine& engine, const diskcore::ScanResult& scan,
                                       const AppDataLocations& locations, const diskcore::CancellationToken& token);

}  // namespace zizarer
