// SPDX-License-Identifier: MIT
// The AI Sessions page's registration.
#include "pages/aisessions/AISessionsScreenshots.h"
#include "pages/aisessions/AISessionsView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

#include <utility>

namespace zizarer {

// Registers the AI sessions workspace with a factory that builds a new view on the given model,
// along with its screenshots; `kept` is set first because the page is then moved into the
// registry.
void registerAISessionsPage(WorkspacePages& pages) {
    WorkspacePage page{
        [](ExplorerModel& model, const InspectorBinding&) -> QWidget* { return new AISessionsView(model); },
        {},
        {aiSessionsScreenshots()}};
    page.kept = true;
    pages.add(Workspace::aiSessions, std::move(page)).keep();
}

}  // namespace zizarer
