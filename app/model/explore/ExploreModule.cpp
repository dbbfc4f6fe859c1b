// SPDX-License-Identifier: MIT
#include "model/explore/ExploreModule.h"

#include "model/explore/FileAgeModel.h"
#include "model/explore/FileTypesModel.h"

Q_LOGGING_CATEGORY(lcExplore, "zizarer.explore", QtInfoMsg)

namespace zizarer {

// The storage workspace's model is the session itself
// (`host.feature<ExplorerModel>()`); the module adds the map modes' own
// views of the focused folder.
FeatureModule exploreModule() {
    FeatureModule module;
    module.name = "explore";
    WorkspaceDescriptor explore{Workspace::explore, "Explore", "Storage", "internaldrive.fill"};
    explore.group = SidebarGroup::top;
    explore.row = 2;
    explore.storageSection = StorageSection::explore;
    module.workspaces = {explore};
    module.models.push_back(
        FeatureModel::of<FileAgeModel>([](FeatureHost& host) { return std::make_unique<FileAgeModel>(host); }));
    module.models.push_back(
        FeatureModel::of<FileTypesModel>([](FeatureHost& host) { return std::make_unique<FileTypesModel>(host); }));
    // Registered while it is made; a histogram shown as loading (a screenshot
    // or test state) counts too.
    module.work.push_back({WorkKind::ageHistogram,
                           [](FeatureHost& host) { return host.feature<FileAgeModel>().histogram().loading; }});
    return module;
}

}  // namespace zizarer
