// SPDX-License-Identifier: MIT
// The Projects workspace's registration: the review toolbar over the
// Projects page, and the screenshot states of the page, its sheet, the git
// worktree section and the inspector's git evidence.
#include "model/ExplorerModel.h"
#include "pages/explore/ReviewSections.h"
#include "pages/projects/ProjectsScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerProjectsPage(WorkspacePages& pages) {
    pages.add(Workspace::projects,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* {
                   return new ProjectReviewSection(model.projectReview());
               },
               {},
               projectsScreenshots()})
        .keep();
}

}  // namespace zizarer
