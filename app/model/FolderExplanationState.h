// SPDX-License-Identifier: MIT
// One explanation of a folder by a local AI agent.
#pragma once

#include <QUuid>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/neighbours/FolderInsight.h"

namespace zizarer {

// The agent's failure, as the explanation sheet shows it.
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
