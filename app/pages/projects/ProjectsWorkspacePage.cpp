// SPDX-License-Identifier: MIT
// The projects feature's pages: the review toolbar over the Projects page,
// and the screenshot states of the page, its sheet, the git worktree section
// and the inspector's git evidence.
#include "model/projects/ProjectReviewModel.h"
#include "pages/projects/ProjectReviewSection.h"
#include "pages/projects/ProjectsScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerProjectsPages(WorkspacePages& pages) {
    pages.add(Workspace::projects,
              {[](const PageContext& context) -> QWidget* {
                   return new ProjectReviewSection(context.model<ProjectReviewModel>());
               },
               {},
               projectsScreenshots()})
        .keep();
}

}  // namespace zizarer
