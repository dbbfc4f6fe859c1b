// SPDX-License-Identifier: MIT
// The Agent Access page's registration.
#include "model/ExplorerModel.h"
#include "pages/agents/AgentAccessScreenshots.h"
#include "pages/agents/AgentAccessView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

#include <utility>

namespace zizarer {

// Registers the page of the agents workspace. The stored factory builds an AgentAccessView over
// the model's agent access and platform, which the view holds by reference, and ignores the
// inspector binding. The page is marked kept before it is moved into the registry.
void registerAgentAccessPage(WorkspacePages& pages) {
    WorkspacePage page{[](ExplorerModel& model, const InspectorBinding&) -> QWidget* {
                           return new AgentAccessView(model.agentAccess(), model.platform());
                       },
                       {},
                       {agentAccessScreenshots()}};
    page.kept = true;
    pages.add(Workspace::agents, std::move(page)).keep();
}

}  // namespace zizarer
