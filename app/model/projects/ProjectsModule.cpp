// SPDX-License-Identifier: MIT
#include "model/projects/ProjectsModule.h"

#include "model/FeatureEngines.h"
#include "model/projects/ProjectReviewModel.h"

// Builds the description of the projects feature: one sidebar workspace that needs a scan, a
// factory for its review model, and a probe that reports while that model is loading.
Q_LOGGING_CATEGORY(lcProjects, "zizarer.projects", QtInfoMsg)

namespace zizarer {

FeatureModule projectsModule() {
    FeatureModule module;
    module.name = "projects";
    WorkspaceDescriptor projects{Workspace::projects, "Projects", "Projects", "folder.badge.gearshape"};
    projects.group = SidebarGroup::scanResults;
    projects.row = 4;
    projects.requiresScan = true;
    projects.reviewsStorageResults = true;
    module.workspaces = {projects};
    module.models.push_back(FeatureModel::of<ProjectReviewModel>([](FeatureHost& host) {
        return std::make_unique<ProjectReviewModel>(
            host, host.engines().engineOr<ProjectReviewEngine>(ProjectReviewEngine::system));
    }));
    // Asks the host for the same model type the factory above makes, so both entries must name one
    // type.
    module.work.push_back({WorkKind::projectReview, [](FeatureHost& host) {
                               return host.feature<ProjectReviewModel>().status().isLoading();
                           }});
    return module;
}

}  // namespace zizarer
