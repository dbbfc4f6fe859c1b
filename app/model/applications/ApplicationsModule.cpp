// SPDX-License-Identifier: MIT
#include "model/applications/ApplicationsModule.h"

#include "model/ExplorerServices.h"
#include "model/FeatureEngines.h"
#include "model/applications/InstalledApplicationsModel.h"

// Describes the Applications workspace and wires its model to an engine and to the work kinds it
// uses. The engine comes from the host when it has one, and is otherwise built from the home and
// environment in the host's services.
Q_LOGGING_CATEGORY(lcApplications, "zizarer.applications", QtInfoMsg)

namespace zizarer {

FeatureModule applicationsModule() {
    FeatureModule module;
    module.name = "applications";
    WorkspaceDescriptor apps{Workspace::applications, "Applications", "Applications", "app.badge"};
    apps.group = SidebarGroup::tools;
    apps.row = 3;
    apps.footer = "Installed applications";
    apps.reviewsStorageResults = true;
    module.workspaces = {apps};
    // Discovery waits for the page; the model registers its own work.
    module.models.push_back(FeatureModel::of<InstalledApplicationsModel>([](FeatureHost& host) {
        const ExplorerServices& services = host.services();
        // The system engine is passed as a function, so the application sources are worked out
        // inside that function and not while the model's arguments are prepared.
        return std::make_unique<InstalledApplicationsModel>(
            host, host.engines().engineOr<InstalledApplicationsEngine>([&services] {
                return InstalledApplicationsEngine::system(
                    diskcore::ApplicationSources::forUser(services.home, services.environment));
            }));
    }));
    // A discovery or an open removal review holds exclusive work back.
    module.work.push_back({WorkKind::applicationReview, [](FeatureHost& host) {
                               auto& apps = host.feature<InstalledApplicationsModel>();
                               return apps.loading() || apps.removalBusy();
                           }});
    // These two kinds carry no busy probe, since InstalledApplicationsModel begins and finishes
    // them itself through the work coordinator.
    module.work.push_back({WorkKind::applications, {}});
    module.work.push_back({WorkKind::applicationRemoval, {}});
    return module;
}

}  // namespace zizarer
