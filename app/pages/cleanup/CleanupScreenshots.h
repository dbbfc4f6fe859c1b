// SPDX-License-Identifier: MIT
// The Quick Cleanup page's states of the screenshot run.
#pragma once

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The screenshot step of the page (see WorkspacePages.h).
ScreenshotState cleanupScreenshots();

}  // namespace zizarer
