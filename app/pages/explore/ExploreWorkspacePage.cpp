// SPDX-License-Identifier: MIT
// The explore feature's pages: the storage workspace (its model is the
// session itself) and its screenshot states, the preview window's among
// them.
#include "model/ExplorerModel.h"
#include "pages/explore/ExploreScreenshots.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/inspector/PreviewScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerExplorePages(WorkspacePages& pages) {
    pages.add(Workspace::explore,
              {[](const PageContext& context) -> QWidget* {
                   return new StorageWorkspace(context.model<ExplorerModel>(), context.inspector);
               },
               {},
               exploreScreenshots()})
        .keep();
    pages.addScreenshots(previewScreenshots()).keep();
}

}  // namespace zizarer
