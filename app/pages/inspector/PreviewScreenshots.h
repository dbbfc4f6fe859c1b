// SPDX-License-Identifier: MIT
// The preview window's states of the screenshot run: loading, the pages of
// a PDF, and a file without a preview.
#pragma once

#include <vector>

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The screenshot steps of the preview window (see WorkspacePages.h). They
// show files of their own, in a scan of their own that the model holds for
// the while.
std::vector<ScreenshotState> previewScreenshots();

}  // namespace zizarer
