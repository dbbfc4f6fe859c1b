// SPDX-License-Identifier: MIT
// The Quick Cleanup page's registration.
#include "pages/cleanup/CleanupPage.h"
#include "pages/cleanup/CleanupScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerCleanupPage(WorkspacePages& pages) {
    pages.add(Workspace::cleanup,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* { return new CleanupPage(model); },
               {},
               {cleanupScreenshots()}})
        .keep();
}

}  // namespace zizarer
