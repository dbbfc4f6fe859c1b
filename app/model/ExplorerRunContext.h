// SPDX-License-Identifier: MIT
// What one scan run carries from its request to its end (private to the
// model's scan run and completion).
#pragma once

#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ScanDerivation.h"

namespace zizarer {

struct ExplorerModel::RunContext {
    QUuid version;
    OptionalUnsigned priorPeak;
    std::string path;
    std::vector<std::string> promptAvoidance;
    std::optional<std::string> focusPath;
    std::optional<std::string> selectedPath;
    bool background = false;
    Workspace workspace = Workspace::dashboard;
    StorageSection storageSection = StorageSection::explore;
    std::optional<Workspace> destination;
    bool notifyOnCompletion = false;
    // Set once the result's first values are published.
    bool published = false;
    double runStart = 0;
    // Shared by the run's jobs; cancelling the run's task sets it.
    diskcore::CancellationToken token;
};

}  // namespace zizarer
