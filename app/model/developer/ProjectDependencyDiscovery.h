// SPDX-License-Identifier: MIT
// The home-folder walk for dependency folders is the projects engine's.
#pragma once

#include "diskcore/projects/ProjectDependencyDiscovery.h"

namespace zizarer {

using diskcore::ProjectDependencyDiscovery;

}  // namespace zizarer
