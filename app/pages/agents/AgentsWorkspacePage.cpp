// SPDX-License-Identifier: MIT
// The Agent Access page's registration (the agents feature's pages).
#include "pages/agents/AgentAccessScreenshots.h"
#include "pages/agents/AgentAccessView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

#include <utility>

namespace zizarer {

// Registers the page of the agents workspace. The stored factory takes the AgentAccessModel and
// the platform from the page context and builds an AgentAccessView that refers to both. The page
// is marked kept before being moved into the registry.
void registerAgentsPages(WorkspacePages& pages) {
    WorkspacePage page{[](const PageContext& context) -> QWidget* {
                           return new AgentAccessView(context.model<AgentAccessModel>(), context.platform());
                       },
                       {},
                       {agentAccessScreenshots()}};
    page.kept = true;
    pages.add(Workspace::agents, std::move(page)).keep();
}

}  // namespace zizarer
