// SPDX-License-Identifier: MIT
#include "model/appData/AppDataModule.h"

#include "model/FeatureEngines.h"
#include "model/appData/AppDataReviewModel.h"

// Describes the App Data workspace to the rest of the program. The returned module holds the
// sidebar entry, a factory that builds the review model for a given host, and a probe that reports
// work while that model's review is loading.
Q_LOGGING_CATEGORY(lcAppData, "zizarer.appData", QtInfoMsg)

namespace zizarer {

FeatureModule appDataModule() {
    FeatureModule module;
    module.name = "appData";
    WorkspaceDescriptor appData{Workspace::appData, "App Data", "App Data", "questionmark.folder"};
    appData.group = SidebarGroup::scanResults;
    appData.row = 5;
    appData.requiresScan = true;
    appData.reviewsStorageResults = true;
    module.workspaces = {appData};
    module.models.push_back(FeatureModel::of<AppDataReviewModel>([](FeatureHost& host) {
        // A host that supplies its own AppDataReviewEngine gets that one; otherwise the system
        // engine is used.
        return std::make_unique<AppDataReviewModel>(
            host, host.engines().engineOr<AppDataReviewEngine>(AppDataReviewEngine::system));
    }));
    module.work.push_back({WorkKind::appDataReview, [](FeatureHost& host) {
                               return host.feature<AppDataReviewModel>().review().loading;
                           }});
    return module;
}

}  // namespace zizarer
