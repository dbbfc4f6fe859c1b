// SPDX-License-Identifier: MIT
// The AI Sessions page's registration.
#include "pages/aisessions/AISessionsScreenshots.h"
#include "pages/aisessions/AISessionsView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerAISessionsPage(WorkspacePages& pages) {
    pages.add(Workspace::aiSessions,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* { return new AISessionsView(model); },
               {},
               {aiSessionsScreenshots()}})
        .keep();
}

}  // namespace zizarer
