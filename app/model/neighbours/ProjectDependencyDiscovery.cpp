// SPDX-License-Identifier: MIT
#include "model/neighbours/ProjectDependencyDiscovery.h"

#include <dirent.h>

#include <deque>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/FolderExclusions.h"

namespace zizarer {

// Walks a home folder breadth first and collects the node_modules folders in it. A queue holds
// folders still to be read; each one's subfolders are counted as skipped, recorded as a find or
// queued. Folder count, time and cancellation are tested between folders, so a folder once opened
// is read to its end.
ProjectDependencyDiscovery ProjectDependencyDiscovery::discover(
    const std::string& home, const std::vector<std::string>& excludedFolders,
    const std::vector<std::string>& promptAvoidanceFolders, int64_t directoryLimit, double timeLimit,
    const std::function<void(const ProjectDependencyDiscovery&)>& progress, const diskcore::CancellationToken& cancel) {
    ProjectDependencyDiscovery result;
    diskcore::FolderExclusions excluded(excludedFolders, true);
    std::vector<std::string> skipped = promptAvoidanceFolders;
    skipped.push_back(diskcore::paths::appending(home, "Library"));
    diskcore::FolderExclusions avoided(skipped, false);
    double deadline = diskcore::monotonicSeconds() + timeLimit;
    std::deque<std::string> queue{diskcore::paths::standardized(home)};
    while (!queue.empty()) {
        // Tested while no directory handle is open, so throwing here leaves none behind.
        cancel.throwIfCancelled();
        // Reached only with work left: if the last queued folder is also the last one allowed,
        // complete stays true. Folders that cannot be opened do not count towards the limit.
        if (result.directoriesVisited >= directoryLimit || diskcore::monotonicSeconds() > deadline) {
            result.complete = false;
            break;
        }
        std::string folder = std::move(queue.front());
        queue.pop_front();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            result.skippedDirectories += 1;
            continue;
        }
        result.directoriesVisited += 1;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            // A symbolic link has its own entry type, so links to folders are not followed. The
            // "." and ".." entries would send the walk back over the same folders.
            if (entry->d_type != DT_DIR || name == "." || name == "..") {
                continue;
            }
            std::string path = diskcore::paths::appending(folder, name);
            // Exclusions come first, so an excluded node_modules folder is counted as skipped and
            // not recorded.
            if (excluded.contains(path) || avoided.contains(path)) {
                result.skippedDirectories += 1;
            } else if (name == "node_modules") {
                result.paths.push_back(path);
            } else {
                queue.push_back(std::move(path));
            }
        }
        ::closedir(dir);
        // Folders that failed to open never get here, so an unchanged count is not reported twice.
        if (progress && result.directoriesVisited % 2000 == 0) {
            progress(result);
        }
    }
    return result;
}

}  // namespace zizarer
