// SPDX-License-Identifier: MIT
// The pages of Storage and App Data.
#include "model/ExplorerModel.h"
#include "pages/explore/ExploreScreenshots.h"
#include "pages/explore/ReviewSections.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerExplorePages(WorkspacePages& pages) {
    pages.add(Workspace::explore,
              {[](ExplorerModel& model, const InspectorBinding& inspector) -> QWidget* {
                   return new StorageWorkspace(model, inspector);
               },
               {},
               exploreScreenshots()})
        .keep();
    pages.add(Workspace::appData,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* { return new AppDataReviewSection(model.appDataReview()); },
               {},
               {}})
        .keep();
}

}  // namespace zizarer
