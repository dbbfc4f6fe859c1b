// SPDX-License-Identifier: MIT
// The walk that finds the projects' dependency folders, as the developer
// module gives it to the project dependencies model; a test puts its own in
// the session's feature engines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "model/developer/ProjectDependencyDiscovery.h"

namespace zizarer {

struct ProjectDependencyEngine {
    // discover(home, excluded folders, folders left out to avoid privacy
    // prompts, entry limit, time limit in seconds, progress, cancel): runs on
    // a worker; progress reports partial findings from that worker.
    using Discover = std::function<ProjectDependencyDiscovery(
        const std::string&, const std::vector<std::string>&, const std::vector<std::string>&, int64_t, double,
        const std::function<void(const ProjectDependencyDiscovery&)>&, const diskcore::CancellationToken&)>;
    Discover discover;

    // ProjectDependencyDiscovery::discover on this computer's disk.
    static ProjectDependencyEngine standard() { return {ProjectDependencyDiscovery::discover}; }
};

}  // namespace zizarer
