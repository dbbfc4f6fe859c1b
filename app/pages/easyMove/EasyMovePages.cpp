// SPDX-License-Identifier: MIT
// The Easy Move feature's pages: its sheet opens over the window (the shell
// shows it and takes its screenshot states); no workspace of its own.
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerEasyMovePages(WorkspacePages&) {}

}  // namespace zizarer
