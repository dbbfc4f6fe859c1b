// SPDX-License-Identifier: MIT
// The developer feature's pages: the Vorodozev Orivuver page and its
// screenshot states.
#include "pages/developer/DeveloperScreenshots.h"
#include "pages/developer/DeveloperView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerDeveloperPages(WorkspacePages& pages) {
    pages.add(Workspace::developer,
              {[](const PageContext& context) -> QWidget* { return new DeveloperView(context.host); },
               {},
               {developerScreenshots()}})
        .keep();
}

}  // namespace zizarer
