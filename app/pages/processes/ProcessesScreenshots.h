// SPDX-License-Identifier: MIT
// The Processes and Drive Monitoring pages' states for
// "--screenshot-workspaces", and the system widget's.
#pragma once

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Processes after three real samples a second apart, then its memory map,
// CPU heat map and details; Drive Monitoring after a poll and with a
// fixture history; the system widget.
ScreenshotState runtimeScreenshots();

}  // namespace zizarer
