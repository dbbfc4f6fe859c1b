// SPDX-License-Identifier: MIT
// The snapshots feature's pages: the History page; its screenshot states
// also take Find Files' and the Recurring Scans tab's.
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/snapshots/SavedHistoryView.h"
#include "pages/snapshots/SnapshotsScreenshots.h"

namespace zizarer {

void registerSnapshotsPages(WorkspacePages& pages) {
    pages.add(Workspace::snapshots,
              {[](const PageContext& context) -> QWidget* { return new SavedHistoryView(context.host); },
               {},
               {snapshotsScreenshots()}})
        .keep();
}

}  // namespace zizarer
