// SPDX-License-Identifier: MIT
// One explanation of a folder by a local AI agent.
#pragma once

#include <QUuid>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/insight/FolderInsightEngine.h"

namespace zizarer {

// The agent's failure: the sentence the explanation sheet shows, and the
// case (none for a failure that is not the agent's).
struct FolderExplanationFailure {
    std::string message;
    std::optional<FolderExplanationError::Kind> kind;
};

// Created by the folder-explanation driver; only `result` changes after
// creation: none while the agent runs, then its answer or its failure.
struct FolderExplanationState {
    QUuid id;
    std::string folderPath;
    std::string agentLabel;  // "Claude" or "Codex"
    std::string prompt;
    std::shared_ptr<FolderExplainTask> task;
    std::optional<std::variant<FolderExplanationResult, FolderExplanationFailure>> result;
};

}  // namespace zizarer
