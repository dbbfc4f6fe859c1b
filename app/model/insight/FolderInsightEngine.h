// SPDX-License-Identifier: MIT
// The engine's folder insight (archetypes, the local agent's explanation,
// the symbolic links below a folder) under the names the model uses.
#pragma once

#include "diskcore/insight/FolderArchetypes.h"
#include "diskcore/insight/FolderExplainer.h"
#include "diskcore/insight/FolderSymlinks.h"

namespace zizarer {

using diskcore::FolderAgent;
using diskcore::FolderArchetype;
using diskcore::FolderAssessment;
using diskcore::FolderExplainTask;
using diskcore::FolderExplanationError;
using diskcore::FolderExplanationResult;
using diskcore::FolderSymlinkCandidate;
using diskcore::FolderSymlinkDetail;
using diskcore::FolderSymlinkIndex;
using diskcore::FolderSymlinkStatus;
namespace FolderArchetypes = diskcore::FolderArchetypes;
namespace FolderExplainer = diskcore::FolderExplainer;
namespace FolderSymlinks = diskcore::FolderSymlinks;

}  // namespace zizarer
