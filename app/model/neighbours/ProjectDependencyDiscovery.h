// SPDX-License-Identifier: MIT
// Stand-in for the projects engine's dependency discovery: a bounded walk of
// the home folder for node_modules folders. The projects subsystem replaces
// this file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"

namespace zizarer {

struct ProjectDependencyDiscovery {
    std::vector<std::string> paths;
    int64_t directoriesVisited = 0;
    int64_t skippedDirectories = 0;
    bool complete = true;

    friend bool operator==(const ProjectDependencyDiscovery&, const ProjectDependencyDiscovery&) = default;

    // Walks `home` breadth first without following links, skipping
    // home/Library, the excluded and prompt-avoidance folders and unreadable
    // folders (counted as skipped); a node_modules folder is recorded and
    // not entered. Stops with `complete` false after `directoryLimit`
    // folders or `timeLimit` seconds. `progress` receives partial results
    // every 2,000 folders on the calling thread. Throws CancelledError when
    // `cancel` is set. Blocking.
    static ProjectDependencyDiscovery discover(const std::string& home, const std::vector<std::string>& excludedFolders,
                                               const std::vector<std::string>& promptAvoidanceFolders,
                                               int64_t directoryLimit, double timeLimit,
                                               const std::function<void(const ProjectDependencyDiscovery&)>& progress,
                                               const diskcore::CancellationToken& cancel);
};

}  // namespace zizarer
