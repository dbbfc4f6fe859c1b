// SPDX-License-Identifier: MIT
// The Agent Access page's states of the screenshot run.
#pragma once

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The screenshot step of the page (see WorkspacePages.h).
ScreenshotState agentAccessScreenshots();

}  // namespace zizarer
