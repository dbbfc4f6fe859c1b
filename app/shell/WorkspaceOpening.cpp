// SPDX-License-Identifier: MIT
#include "shell/WorkspaceOpening.h"

#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/WorkspaceRegistry.h"

namespace zizarer {

void openWorkspace(FeatureHost& model, Workspace workspace) {
    const WorkspaceDescriptor* descriptor = WorkspaceRegistry::shared().find(workspace);
    // A workspace the registry does not know takes the second branch as well, so it is still set
    // on the model.
    if (descriptor && descriptor->storageSection) {
        model.openStorage(*descriptor->storageSection);
    } else {
        model.setWorkspace(workspace);
    }
}

}  // namespace zizarer
