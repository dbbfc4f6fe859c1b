// SPDX-License-Identifier: MIT
// The recurring scans' pages: the Recurring Scans tab of the settings window
// (its screenshot state runs with History's); no workspace of its own.
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerSchedulePages(WorkspacePages&) {}

}  // namespace zizarer
