// SPDX-License-Identifier: MIT
#include "model/ReviewEngines.h"

#include "diskcore/foundation/Error.h"
#include "diskcore/projects/ProjectGitTrackingProbe.h"
#include "diskcore/projects/ProjectProposalValidation.h"
#include "diskcore/projects/ProjectPurgeReview.h"

namespace zizarer {

ProjectReviewEngine ProjectReviewEngine::system() {
    ProjectReviewEngine engine;
    engine.build = [](const diskcore::ScanResult& scan, const diskcore::DeveloperReport& report,
                      const ProbeMap& probes, diskcore::Date now, const diskcore::CancellationCheck& check) {
        return diskcore::ProjectPurgeReview::build(scan, report, probes, now, check);
    };
    engine.gitEvidence = [](const diskcore::ScanResult& scan, int64_t project, const std::vector<int64_t>& artifacts) {
        return diskcore::ProjectGitTrackingProbe::collect(scan, project, artifacts);
    };
    engine.validateProposal = [](const diskcore::ScanResult& scan, const std::map<int64_t, int64_t>& owners,
                                 const std::map<int64_t, std::string>& recoveryPlans,
                                 const std::vector<std::string>& excludedFolders,
                                 const diskcore::CancellationToken& token) {
        diskcore::ProjectProposalValidation::validate(scan, owners, recoveryPlans, excludedFolders, token);
    };
    return engine;
}

AppDataReviewEngine AppDataReviewEngine::standIn() {
    AppDataReviewEngine engine;
    engine.collectReferences = [](const std::vector<std::string>&, diskcore::Date now,
                                  const AppReferenceLimits&,
                                  const diskcore::CancellationToken& token) {
        token.throwIfCancelled();
        AppLeftoverInventory inventory;
        inventory.checkedAt = now;
        return inventory;
    };
    engine.analyze = [](const diskcore::ScanResult&, const AppLeftoverInventory& inventory,
                        const std::string&, const diskcore::CancellationCheck& check) {
        diskcore::poll(check);
        AppLeftoverReviewResult result;
        result.inventoryComplete = inventory.complete;
        result.inventoryCheckedAt = inventory.checkedAt;
        return result;
    };
    return engine;
}

AppDataLocations AppDataLocations::forUser(const std::string& home,
                                           const std::map<std::string, std::string>& environment) {
    AppDataLocations locations;
    auto dataHome = environment.find("XDG_DATA_HOME");
    // A relative value is invalid and ignored, as the base-directory rules
    // ask.
    if (dataHome != environment.end() && !dataHome->second.empty() &&
        dataHome->second.front() == '/') {
        locations.libraryRoot = dataHome->second;
    } else {
        locations.libraryRoot = home + "/.local/share";
    }
    while (locations.libraryRoot.size() > 1 && locations.libraryRoot.back() == '/') {
        locations.libraryRoot.pop_back();
    }
    locations.applicationRoots = {
        "/usr/share/applications",
        "/usr/local/share/applications",
        locations.libraryRoot + "/applications",
        "/var/lib/flatpak/exports/share/applications",
        locations.libraryRoot + "/flatpak/exports/share/applications",
        home + "/Applications",
    };
    return locations;
}

AppLeftoverReviewResult analyzeAppData(const AppDataReviewEngine& engine,
                                       const diskcore::ScanResult& scan,
                                       const AppDataLocations& locations,
                                       const diskcore::CancellationToken& token) {
    auto inventory = engine.collectReferences(locations.applicationRoots, diskcore::Date::now(),
                                              AppReferenceLimits{}, token);
    token.throwIfCancelled();
    return engine.analyze(scan, inventory, locations.libraryRoot,
                          diskcore::cancellationCheck(token));
}

}  // namespace zizarer
