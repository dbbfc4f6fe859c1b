// SPDX-License-Identifier: MIT
#include "model/agents/AgentsModule.h"

#include "agentbridge/security/AgentSecurity.h"
#include "model/FeatureEngines.h"
#include "model/agents/AgentAccessModel.h"
#include "model/agents/AgentEndpoint.h"

Q_LOGGING_CATEGORY(lcAgents, "zizarer.agents", QtInfoMsg)

namespace zizarer {

AgentEndpoint AgentEndpoint::standard() {
    AgentEndpoint endpoint;
    endpoint.directory = agentbridge::AgentSecurity::directory();
    return endpoint;
}

FeatureModule agentsModule() {
    FeatureModule module;
    module.name = "agents";
    WorkspaceDescriptor agents{Workspace::agents, "Agent Access", "Agent Access", "person.crop.circle.badge.checkmark"};
    agents.group = SidebarGroup::tools;
    agents.row = 2;
    agents.command = WorkspaceCommand{"Agent Access", "", 100};
    agents.reviewsStorageResults = true;
    module.workspaces = {agents};
    // Reading the policy file waits for the first use.
    module.models.push_back(FeatureModel::of<AgentAccessModel>(
        [](FeatureHost& host) {
            const AgentEndpoint endpoint = host.engines().engineOr<AgentEndpoint>(AgentEndpoint::standard);
            return std::make_unique<AgentAccessModel>(&host, endpoint.directory, endpoint.httpPort);
        },
        true));
    // A request or a pairing the owner has to review holds exclusive work
    // back; the question reads the saved policy.
    module.work.push_back({WorkKind::agentRequests, [](FeatureHost& host) {
                               auto& agents = host.feature<AgentAccessModel>();
                               return agents.waitingReviewCount() > 0 || !agents.pairings().empty();
                           }});
    // The agents' approvals of staged items must still hold when the reviewed
    // cleanup runs.
    module.stagedStillAllowed = [](FeatureHost& host) {
        auto* agents = host.featureIfMade<AgentAccessModel>();
        return !agents || agents->validateStagedPermissions();
    };
    return module;
}

}  // namespace zizarer
