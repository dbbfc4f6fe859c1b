// SPDX-License-Identifier: MIT
// The AI Sessions page's states of the screenshot run.
#pragma once

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The screenshot step of the page (see WorkspacePages.h).
ScreenshotState aiSessionsScreenshots();

}  // namespace zizarer
