// SPDX-License-Identifier: MIT
#include "model/neighbours/AgentAccessModel.h"

#include "model/ExplorerModel.h"

namespace zizarer {

// Holds the explorer weakly, through a QPointer, and takes back the staging recorded for agents.
AgentAccessModel::AgentAccessModel(ExplorerModel* explorer, std::string directory, int httpPort, QObject* parent)
    : QObject(parent), m_explorer(explorer), m_directory(std::move(directory)), m_httpPort(httpPort) {}

ExplorerModel* AgentAccessModel::explorer() const { return static_cast<ExplorerModel*>(m_explorer.data()); }

void AgentAccessModel::clearStagedRequests() {
    // Copied first, so no iterator into the map is live while `unstage` runs.
    std::vector<int64_t> ids;
    for (const auto& [id, request] : stagedRequests) {
        ids.push_back(id);
    }
    if (auto* model = explorer()) {
        for (int64_t id : ids) {
            model->unstage(id);
        }
    }
    // Emptied even when the explorer is already gone.
    pendingStaging.clear();
    stagedRequests.clear();
}

}  // namespace zizarer
