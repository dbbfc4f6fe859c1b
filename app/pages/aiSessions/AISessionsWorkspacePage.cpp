// SPDX-License-Identifier: MIT
// The AI Sessions page's registration.
#include "pages/aiSessions/AISessionsScreenshots.h"
#include "pages/aiSessions/AISessionsView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

#include <utility>

namespace zizarer {

void registerAISessionsPages(WorkspacePages& pages) {
    WorkspacePage page{
        [](const PageContext& context) -> QWidget* { return new AISessionsView(context.host); },
        {},
        {aiSessionsScreenshots()}};
    page.kept = true;
    pages.add(Workspace::aiSessions, std::move(page)).keep();
}

}  // namespace zizarer
