// SPDX-License-Identifier: MIT
#include "model/ReviewEngines.h"

#include "diskcore/foundation/Error.h"

namespace zizarer {

namespace {

constexpr const char* kProjectEvidenceUnverified =
    "Project evidence changed or could not be verified. Refresh Projects and review the artifacts "
    "again.";

}  // namespace

ProjectReviewEngine ProjectReviewEngine::standIn() {
    ProjectReviewEngine engine;
    engine.build = [](const diskcore::ScanResult&, const diskcore::DeveloperReport&,
                      const ProbeMap&, diskcore::Date, const diskcore::CancellationCheck& check) {
        diskcore::poll(check);
        return std::vector<ProjectPurgeRecord>{};
    };
    engine.gitEvidence = [](const diskcore::ScanResult&, int64_t, const std::vector<int64_t>&) {
        return ProjectPurgeGitEvidence::unavailable();
    };
    engine.validateProposal =
        [](const diskcore::ScanResult&, const std::map<int64_t, int64_t>& owners,
           const std::map<int64_t, std::string>&, const std::vector<std::string>&,
           const diskcore::CancellationToken& token) {
            if (owners.empty()) {
                return;
            }
            token.throwIfCancelled();
            throw diskcore::EngineError("ProjectReview", 1, kProjectEvidenceUnverified);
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
