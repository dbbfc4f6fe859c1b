// SPDX-License-Identifier: MIT
// Opening a workspace the way its sidebar row and menu command do.
#pragma once

#include "model/Workspace.h"

namespace zizarer {

class FeatureHost;

// Opens Storage on the workspace's storage section when it is one (Quick
// Cleanup, Storage, the developer section), else switches to the workspace.
// Interface thread.
void openWorkspace(FeatureHost& model, Workspace workspace);

}  // namespace zizarer
