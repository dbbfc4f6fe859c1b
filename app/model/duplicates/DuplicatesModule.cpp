// SPDX-License-Identifier: MIT
#include "model/duplicates/DuplicatesModule.h"

#include "model/FeatureEngines.h"
#include "model/duplicates/DuplicateReviewModel.h"

// Describes the duplicate review to the application as one workspace, one model and one kind of
// work. The host builds the model through the factory given here, and the work entry later looks
// that model up. The log category lets info and above through by default.
Q_LOGGING_CATEGORY(lcDuplicates, "zizarer.duplicates", QtInfoMsg)

namespace zizarer {

FeatureModule duplicatesModule() {
    FeatureModule module;
    module.name = "duplicates";
    WorkspaceDescriptor duplicates{Workspace::duplicates, "Duplicates", "Duplicates", "doc.on.doc"};
    duplicates.group = SidebarGroup::scanResults;
    duplicates.row = 3;
    duplicates.requiresScan = true;
    duplicates.reviewsStorageResults = true;
    module.workspaces = {duplicates};
    module.models.push_back(FeatureModel::of<DuplicateReviewModel>([](FeatureHost& host) {
        return std::make_unique<DuplicateReviewModel>(
            host, host.engines().engineOr<DuplicateSearchEngine>(DuplicateSearchEngine::standard));
    }));
    module.work.push_back({WorkKind::duplicateSearch, [](FeatureHost& host) {
                               // Asked of the model on each call, so no second busy flag has to be
                               // kept in step.
                               return host.feature<DuplicateReviewModel>().groups().loading;
                           }});
    return module;
}

}  // namespace zizarer
