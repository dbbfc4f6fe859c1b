// SPDX-License-Identifier: MIT
#include "model/ReviewEngines.h"

#include "diskcore/foundation/Error.h"
#include "diskcore/projects/ProjectGitTrackingProbe.h"
#include "diskcore/projects/ProjectProposalValidation.h"
#include "diskcore/projects/ProjectPurgeReview.h"

namespace zizarer {

// Binds the replaceable review functions to the diskcore implementations and runs the App Data
// review through them. Each lambda forwards its arguments, so cancellation and errors leave as the
// exceptions of the call inside. The App Data side first settles its locations, then passes their
// sources to the reference walk and their categories to the analysis, which also needs the walk's
// result.
ProjectReviewEngine ProjectReviewEngine::system() {
    ProjectReviewEngine engine;
    engine.build = [](const diskcore::ScanResult& scan, const diskcore::DeveloperReport& report,
                      const ProbeMap& probes, diskcore::Date now, const diskcore::CancellationCheck& check) {
        return diskcore::ProjectPurgeReview::build(scan, report, probes, now, check);
    };
    engine.gitEvidence = [](const diskcore::ScanResult& scan,
                            const std::vector<diskcore::ProjectGitTrackingProbe::ProjectArtifacts>& projects,
                            const diskcore::CancellationToken& token) {
        return diskcore::ProjectGitTrackingProbe::collectAll(scan, projects,
                                                             diskcore::GitCheckoutProbe::localRunner(), token);
    };
    // Returns no verdict: a normal return means the evidence held, and a refusal arrives only as
    // an exception, which the caller must not swallow before a removal.
    engine.validateProposal = [](const diskcore::ScanResult& scan, const std::map<int64_t, int64_t>& owners,
                                 const std::map<int64_t, std::string>& recoveryPlans,
                                 const std::vector<std::string>& excludedFolders,
                                 const diskcore::CancellationToken& token) {
        diskcore::ProjectProposalValidation::validate(scan, owners, recoveryPlans, excludedFolders, token);
    };
    return engine;
}

AppDataReviewEngine AppDataReviewEngine::system() {
    AppDataReviewEngine engine;
    engine.collectReferences = [](const diskcore::ApplicationSources& sources, diskcore::Date now,
                                  const AppReferenceLimits& limits, const diskcore::CancellationToken& token) {
        return diskcore::AppReferenceDiscovery::collect(sources, now, limits, token);
    };
    engine.analyze = [](const diskcore::ScanResult& scan, const AppReference& reference,
                        const std::vector<AppDataCategory>& categories, const diskcore::CancellationCheck& check) {
        return diskcore::AppLeftoverReview::analyze(scan, reference, categories, check);
    };
    return engine;
}

// The sources are resolved first because the default library root is their data home;
// withLibraryRoot then fills in the root and the categories together.
AppDataLocations AppDataLocations::forUser(const std::string& home,
                                           const std::map<std::string, std::string>& environment) {
    AppDataLocations locations;
    locations.sources = diskcore::ApplicationSources::forUser(home, environment);
    return locations.withLibraryRoot(locations.sources.dataHome);
}

// Works on a copy and leaves `sources` alone, so applications are still looked for in the same
// places even when `root` differs from sources.dataHome.
AppDataLocations AppDataLocations::withLibraryRoot(const std::string& root) const {
    AppDataLocations out = *this;
    out.libraryRoot = root;
    // The categories depend on the root and must be rebuilt whenever it changes. `root` takes the
    // place of the data home, while the config, cache and state folders still come from the
    // sources.
    out.categories = diskcore::AppLeftoverReview::categories(sources.home, sources.configHome, sources.cacheHome,
                                                             root, sources.stateHome);
    return out;
}

AppLeftoverReviewResult analyzeAppData(const AppDataReviewEngine& engine,
                                       const diskcore::ScanResult& scan,
                                       const AppDataLocations& locations,
                                       const diskcore::CancellationToken& token) {
    auto reference = engine.collectReferences(locations.sources, diskcore::Date::now(),
                                              diskcore::AppReferenceDiscovery::standardLimits(), token);
    // Catches a cancellation that came too late for the walk to notice, and does so for a replaced
    // engine that never looks at the token.
    token.throwIfCancelled();
    return engine.analyze(scan, reference, locations.categories, diskcore::cancellationCheck(token));
}

}  // namespace zizarer
