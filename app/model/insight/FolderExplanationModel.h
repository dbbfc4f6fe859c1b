// SPDX-License-Identifier: MIT
// A local AI agent's explanation of a folder: the prompt made from the
// folder's assessment, the agent run on the session's workers, and the
// explanation sheet's state until the owner dismisses it. A model of the
// insight module; its changes go out with the session's (FeatureHost).
// Interface thread.
#pragma once

#include <QObject>

#include <optional>
#include <string>

#include "model/insight/FolderExplanationEngine.h"
#include "model/insight/FolderExplanationState.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

class FeatureHost;

class FolderExplanationModel : public QObject {
    Q_OBJECT

public:
    // `host` must outlive the model; `engine` starts the agents.
    FolderExplanationModel(FeatureHost& host, FolderExplanationEngine engine, QObject* parent = nullptr);
    // Stops a running agent.
    ~FolderExplanationModel() override;

    // The explanation on show (the sheet is open while there is one).
    const std::optional<FolderExplanationState>& explanation() const { return m_explanation; }
    // The prompt for node `id` of the loaded scan; none for a file, an id
    // outside the scan or without a scan.
    std::optional<std::string> folderPrompt(int64_t id) const;
    // Asks the first local agent found (Claude, then Codex) to explain node
    // `id`, stopping a replaced one; without an agent the prompt goes to the
    // clipboard and the status line says so. Nothing without a prompt.
    void explainFolder(int64_t id);
    // Closes the sheet and stops its agent.
    void dismissFolderExplanation();
    // Copies the prompt of node `id` and says so in the status line; nothing
    // when the node has none.
    void copyFolderPrompt(int64_t id);
    // Screenshot and test states.
    void setExplanation(std::optional<FolderExplanationState> explanation);

signals:
    void explanationChanged();

private:
    FeatureHost& m_host;
    FolderExplanationEngine m_engine;
    std::optional<FolderExplanationState> m_explanation;
    WorkTicket m_work;
};

}  // namespace zizarer
