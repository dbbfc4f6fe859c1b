// SPDX-License-Identifier: MIT
// The Vorodozev Orivuver page's states of the screenshot run.
#pragma once

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// developer.png, developer-breakdown.png, developer-tools.png (a row open)
// and developer-cleaner-review.png.
ScreenshotState developerScreenshots();

}  // namespace zizarer
