// SPDX-License-Identifier: MIT
// The storage workspace's states of the screenshot run: the map in each
// mode, the live scan, the inspector and the item menu.
#pragma once

#include <vector>

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The screenshot steps of the storage workspace (see WorkspacePages.h).
std::vector<ScreenshotState> exploreScreenshots();

}  // namespace zizarer
