// SPDX-License-Identifier: MIT
#include "model/findFiles/FindFilesModule.h"

Q_LOGGING_CATEGORY(lcFindFiles, "zizarer.findFiles", QtInfoMsg)

namespace zizarer {

// The page makes its own search model each time it is built.
FeatureModule findFilesModule() {
    FeatureModule module;
    module.name = "findFiles";
    WorkspaceDescriptor find{Workspace::findFiles, "Find Files", "Find Files", "magnifyingglass"};
    find.group = SidebarGroup::scanResults;
    find.row = 1;
    find.requiresScan = true;
    find.footer = "Filename search · Current scan metadata";
    find.command = WorkspaceCommand{"Find Files", "Ctrl+F", 20};
    find.command->leavesWelcome = true;
    find.command->needsScan = true;
    module.workspaces = {find};
    return module;
}

}  // namespace zizarer
