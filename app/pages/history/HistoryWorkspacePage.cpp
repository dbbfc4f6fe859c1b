// SPDX-License-Identifier: MIT
// The History page's registration.
#include "pages/history/HistorySearchScreenshots.h"
#include "pages/history/SavedHistoryView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Registers the snapshots workspace with the page registry. Its factory builds a SavedHistoryView
// on the explorer model, ignoring the inspector binding, and the history search screenshots go
// along with it.
void registerHistoryPage(WorkspacePages& pages) {
    pages.add(Workspace::snapshots,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* { return new SavedHistoryView(model); },
               {},
               {historySearchScreenshots()}})
        .keep();
}

}  // namespace zizarer
