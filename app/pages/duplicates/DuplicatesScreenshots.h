// SPDX-License-Identifier: MIT
// The Duplicates page's states of the screenshot run.
#pragma once

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The screenshot step of the page (see WorkspacePages.h).
ScreenshotState duplicatesScreenshots();

}  // namespace zizarer
