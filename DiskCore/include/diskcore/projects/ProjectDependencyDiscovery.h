// SPDX-License-Identifier: MIT
// A quick, shallow walk of the home folder for package dependency folders.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/FolderExclusions.h"

namespace diskcore {

// The "node_modules" folders found below a home folder. Lists folders only;
// measures and removes nothing.
struct ProjectDependencyDiscovery {
    std::vector<std::string> paths;  // absolute, ascending by bytes
    int64_t directoriesVisited = 0;  // taken from the work list and tried
    // Unreadable folders, plus excluded, avoided, mounted and other-device
    // folders passed over.
    int64_t skippedDirectories = 0;
    bool complete = true;  // false when a budget stopped the walk or home is excluded

    friend bool operator==(const ProjectDependencyDiscovery&, const ProjectDependencyDiscovery&) = default;

    using Progress = std::function<void(const ProjectDependencyDiscovery&)>;

    // Walks `home` depth first (Desktop, Documents, Downloads first at the
    // top, then byte order) without following links, never entering a
    // found dependency folder, hidden folders (".worktrees" excepted),
    // home/Library, excluded or avoided folders, mount points below home
    // (from /proc/self/mountinfo) or folders on another device than home.
    // Stops with `complete` false before the next folder once
    // `directoryLimit` folders were visited or `timeLimit` seconds passed.
    // `progress` gets the partial result at most every 5 seconds, on the
    // calling thread. Throws CancelledError (checked before each folder and
    // every 256 entries). Blocking; any thread.
    static ProjectDependencyDiscovery discover(const std::string& home, const std::vector<std::string>& excludedFolders,
                                               const std::vector<std::string>& promptAvoidanceFolders,
                                               int64_t directoryLimit, double timeLimit, const Progress& progress,
                                               const CancellationToken& cancel);

    // The walk itself with the mount points given (absolute paths; those
    // strictly below home are passed over).
    static ProjectDependencyDiscovery walk(const std::string& home, const FolderExclusions& exclusions,
                                           const FolderExclusions& promptAvoidance,
                                           const std::set<std::string>& mountPoints, int64_t directoryLimit,
                                           double timeLimit, const Progress& progress, const CancellationToken& cancel);
};

}  // namespace diskcore
