// SPDX-License-Identifier: MIT
// The Agent Access page's registration.
#include "model/ExplorerModel.h"
#include "pages/agents/AgentAccessScreenshots.h"
#include "pages/agents/AgentAccessView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerAgentAccessPage(WorkspacePages& pages) {
    pages.add(Workspace::agents,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* {
                   return new AgentAccessView(model.agentAccess(), model.platform());
               },
               {},
               {agentAccessScreenshots()}})
        .keep();
}

}  // namespace zizarer
