// SPDX-License-Identifier: MIT
#include "diskcore/projects/ProjectDependencyDiscovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/volumes/MountInfo.h"

namespace diskcore {

namespace {

constexpr double kProgressInterval = 5.0;

int topRank(const std::string& name) {
    if (name == "Desktop") {
        return 0;
    }
    if (name == "Documents") {
        return 1;
    }
    if (name == "Downloads") {
        return 2;
    }
    return 3;
}

ProjectDependencyDiscovery snapshot(const ProjectDependencyDiscovery& walk, bool complete) {
    ProjectDependencyDiscovery out = walk;
    std::sort(out.paths.begin(), out.paths.end());
    out.complete = complete;
    return out;
}

std::set<std::string> currentMountPoints() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    std::set<std::string> points;
    for (const MountEntry& entry : MountInfo::parse(text.str())) {
        points.insert(entry.mountPoint);
    }
    return points;
}

struct Child {
    std::string name;
    std::string path;
};

}  // namespace

ProjectDependencyDiscovery ProjectDependencyDiscovery::discover(const std::string& home,
                                                                const std::vector<std::string>& excludedFolders,
                                                                const std::vector<std::string>& promptAvoidanceFolders,
                                                                int64_t directoryLimit, double timeLimit,
                                                                const Progress& progress,
                                                                const CancellationToken& cancel) {
    return walk(home, FolderExclusions(excludedFolders, true), FolderExclusions(promptAvoidanceFolders, false),
                currentMountPoints(), directoryLimit, timeLimit, progress, cancel);
}

ProjectDependencyDiscovery ProjectDependencyDiscovery::walk(const std::string& home, const FolderExclusions& exclusions,
                                                            const FolderExclusions& promptAvoidance,
                                                            const std::set<std::string>& mountPoints,
                                                            int64_t directoryLimit, double timeLimit,
                                                            const Progress& progress,
                                                            const CancellationToken& cancel) {
    ProjectDependencyDiscovery result;
    const std::string root = paths::standardized(home);
    if (exclusions.contains(root) || promptAvoidance.contains(root)) {
        result.skippedDirectories = 1;
        result.complete = false;
        return result;
    }
    struct stat rootStatus {};
    const bool knowsDevice = ::lstat(root.c_str(), &rootStatus) == 0;
    const std::string rootPrefix = root == "/" ? "/" : root + "/";
    const double started = monotonicSeconds();
    double lastReport = started;
    std::vector<std::string> work = {root};
    while (!work.empty()) {
        std::string directory = std::move(work.back());
        work.pop_back();
        cancel.throwIfCancelled();
        if (result.directoriesVisited >= directoryLimit || monotonicSeconds() - started >= timeLimit) {
            return snapshot(result, false);
        }
        DIR* handle = ::opendir(directory.c_str());
        if (!handle) {
            ++result.skippedDirectories;
            ++result.directoriesVisited;
            continue;
        }
        const bool atRoot = directory == root;
        const std::string prefix = directory == "/" ? "/" : directory + "/";
        std::vector<Child> children;
        int64_t entries = 0;
        while (dirent* entry = ::readdir(handle)) {
            if (++entries % 256 == 0 && cancel.isCancelled()) {
                ::closedir(handle);
                throw CancelledError();
            }
            std::string name = entry->d_name;
            if (name == "." || name == ".." || (name[0] == '.' && name != ".worktrees") ||
                (atRoot && name == "Library")) {
                continue;
            }
            std::string path = prefix + name;
            if (!exclusions.empty() && exclusions.contains(path)) {
                ++result.skippedDirectories;
                continue;
            }
            if (!promptAvoidance.empty() && promptAvoidance.contains(path)) {
                ++result.skippedDirectories;
                continue;
            }
            bool isDirectory = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status {};
                isDirectory = ::fstatat(::dirfd(handle), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISDIR(status.st_mode);
            }
            if (!isDirectory) {
                continue;
            }
            // A mount below home (a dead one would hang) or another device
            // is passed over, never opened.
            if (path.starts_with(rootPrefix) && mountPoints.count(path)) {
                ++result.skippedDirectories;
                continue;
            }
            if (name == "node_modules") {
                result.paths.push_back(path);
                continue;
            }
            struct stat status {};
            if (knowsDevice && ::fstatat(::dirfd(handle), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                status.st_dev != rootStatus.st_dev) {
                ++result.skippedDirectories;
                continue;
            }
            children.push_back({std::move(name), std::move(path)});
        }
        ++result.directoriesVisited;
        std::stable_sort(children.begin(), children.end(), [&](const Child& a, const Child& b) {
            if (atRoot && topRank(a.name) != topRank(b.name)) {
                return topRank(a.name) > topRank(b.name);
            }
            return a.path > b.path;
        });
        for (Child& child : children) {
            work.push_back(std::move(child.path));
        }
        if (progress && monotonicSeconds() - lastReport >= kProgressInterval) {
            progress(snapshot(result, false));
            lastReport = monotonicSeconds();
        }
        ::closedir(handle);
    }
    return snapshot(result, true);
}

}  // namespace diskcore
