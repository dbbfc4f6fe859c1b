// SPDX-License-Identifier: MIT
// The folder explanation sheet and the symlink section for
// "--screenshot-workspaces".
#pragma once

#include <vector>

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The sheet asking, answered and failed over the inspected folder, and the
// symlink section collapsed, open on a page of checked links and failed.
std::vector<ScreenshotState> insightScreenshots();

}  // namespace zizarer
