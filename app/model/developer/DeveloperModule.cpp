// SPDX-License-Identifier: MIT
#include "model/developer/DeveloperModule.h"

#include "model/ExplorerServices.h"
#include "model/FeatureEngines.h"
#include "model/DeveloperReportModel.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"

Q_LOGGING_CATEGORY(lcDeveloper, "zizarer.developer", QtInfoMsg)

namespace zizarer {

// The developer report is derived with the scan by the session, which hands
// each scan's report to the module's DeveloperReportModel.
FeatureModule developerModule() {
    FeatureModule module;
    module.name = "developer";
    WorkspaceDescriptor developer{Workspace::developer, "Vorodozev Orivuver", "Vorodozev Orivuver", "terminal"};
    developer.group = SidebarGroup::scanResults;
    developer.row = 0;
    developer.requiresScan = true;
    developer.storageSection = StorageSection::developer;
    developer.command = WorkspaceCommand{"Developer Artifacts", "Ctrl+4", 80};
    developer.reviewsStorageResults = true;
    module.workspaces = {developer};
    module.models.push_back(FeatureModel::of<DeveloperReportModel>(
        [](FeatureHost& host) { return std::make_unique<DeveloperReportModel>(host); }));
    module.models.push_back(FeatureModel::of<NpxCacheModel>(
        [](FeatureHost& host) { return std::make_unique<NpxCacheModel>(host, host.services().home); }));
    module.models.push_back(FeatureModel::of<PackageCachesModel>([](FeatureHost& host) {
        return std::make_unique<PackageCachesModel>(host, packageToolLocator(host.services()));
    }));
    module.models.push_back(FeatureModel::of<ProjectDependenciesModel>([](FeatureHost& host) {
        return std::make_unique<ProjectDependenciesModel>(
            host, host.engines().engineOr<ProjectDependencyEngine>(ProjectDependencyEngine::standard));
    }));
    // Registered as they run: a cleaner as storage work, the discovery as an
    // analysis (a discovery shown as loading counts too).
    module.work.push_back({WorkKind::packageCleaner, {}});
    module.work.push_back({WorkKind::projectDependencies, [](FeatureHost& host) {
                               return host.feature<ProjectDependenciesModel>().discovery().loading;
                           }});
    return module;
}

}  // namespace zizarer
