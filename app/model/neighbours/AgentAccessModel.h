// SPDX-License-Identifier: MIT
// Stand-in for the agent access model: the staging tables of agents' review
// requests, pending pairings and waiting reviews. Creating it starts no
// listener. The agent access subsystem replaces this file.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zizarer {

class ExplorerModel;

class AgentAccessModel : public QObject {
    Q_OBJECT
public:
    AgentAccessModel(ExplorerModel* explorer, std::string directory, int httpPort, QObject* parent = nullptr);

    // Unstages (as the explorer's `unstage` does) every node id of
    // `stagedRequests`, then empties both tables.
    void clearStagedRequests();

    std::map<int64_t, QUuid> pendingStaging;
    std::map<int64_t, QUuid> stagedRequests;
    std::vector<std::string> pairings;
    int waitingReviewCount = 0;

    const std::string& directory() const { return m_directory; }
    int httpPort() const { return m_httpPort; }
    ExplorerModel* explorer() const;

private:
    QPointer<QObject> m_explorer;
    std::string m_directory;
    int m_httpPort;
};

}  // namespace zizarer
