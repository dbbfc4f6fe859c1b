// SPDX-License-Identifier: MIT
// The Quick Cleanup page's registration.
#include "model/ExplorerModel.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/cleanup/CleanupScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Ties the cleanup workspace to its page: a factory that makes a new CleanupPage on the
// ExplorerModel of the given context, together with the page's single screenshot step.
void registerCleanupPages(WorkspacePages& pages) {
    pages.add(Workspace::cleanup,
              {[](const PageContext& context) -> QWidget* { return new CleanupPage(context.model<ExplorerModel>()); },
               {},
               {cleanupScreenshots()}})
        .keep();
}

}  // namespace zizarer
