// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// The Projects page with a focused project and its recovery-plan sheet, the
// git worktree section (repositories, a blocked and a clean review) and the
// inspector's git evidence, on fixtures made for the run.
std::vector<ScreenshotState> projectsScreenshots();

}  // namespace zizarer
