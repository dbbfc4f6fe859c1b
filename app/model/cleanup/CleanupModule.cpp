// SPDX-License-Identifier: MIT
#include "model/cleanup/CleanupModule.h"

Q_LOGGING_CATEGORY(lcCleanup, "zizarer.cleanup", QtInfoMsg)

namespace zizarer {

// A section of the storage workspace over the session's reviewed cleanup.
FeatureModule cleanupModule() {
    FeatureModule module;
    module.name = "cleanup";
    WorkspaceDescriptor cleanup{Workspace::cleanup, "Cleanup", "Quick Cleanup", "trash"};
    cleanup.group = SidebarGroup::top;
    cleanup.row = 1;
    cleanup.storageSection = StorageSection::cleanup;
    cleanup.reviewsStorageResults = true;
    module.workspaces = {cleanup};
    return module;
}

}  // namespace zizarer
