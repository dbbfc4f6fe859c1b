// SPDX-License-Identifier: MIT
// The Vorodozev Orivuver page's registration.
#include "model/ExplorerModel.h"
#include "pages/developer/DeveloperScreenshots.h"
#include "pages/developer/DeveloperView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerDeveloperPage(WorkspacePages& pages) {
    pages.add(Workspace::developer,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* { return new DeveloperView(model); },
               {},
               {developerScreenshots()}})
        .keep();
}

}  // namespace zizarer
