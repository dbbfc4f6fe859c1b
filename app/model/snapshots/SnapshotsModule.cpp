// SPDX-License-Identifier: MIT
#include "model/snapshots/SnapshotsModule.h"

Q_LOGGING_CATEGORY(lcSnapshots, "zizarer.snapshots", QtInfoMsg)

namespace zizarer {

// The saved-scan list is the session's; the page makes a comparison model
// for the saved scan it details.
FeatureModule snapshotsModule() {
    FeatureModule module;
    module.name = "snapshots";
    WorkspaceDescriptor history{Workspace::snapshots, "Snapshots", "History", "clock.arrow.circlepath"};
    history.group = SidebarGroup::scanResults;
    history.row = 2;
    history.help = "Browse snapshots saved from your scan results.";
    history.reviewsStorageResults = true;
    module.workspaces = {history};
    return module;
}

}  // namespace zizarer
